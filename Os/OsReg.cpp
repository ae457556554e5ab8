/*
 * Implements registry keys as plain records in front of the platform store: each handle holds a
 * hive, a full path and the access mask asked for. Opening or creating a key joins the subkey to
 * the parent's path, asks the platform about that path and allocates a record. Reads and writes of
 * values then check the record's own mask before they hand hive and path to the platform. Closing
 * frees the record, except for the two static ones that stand for the hive roots.
 */
#include "Os/OsReg.h"

#include <string>

#include "Base/rtl/EdError.h"
#include "Os/Platform/Reg/OsPlatReg.h"

struct OsRegKeyRec {
    // KEY_MAGIC while the record lives; OsRegCloseKey sets it to 0 before freeing.
    u32 magic;
    u32 hive;
    // The mask the caller asked for. The value calls test it themselves; the platform calls are
    // not given it.
    u32 access;
    bool predefined;
    std::u16string path;  // "\"-separated, no leading or trailing separator; "" for the hive root
};

namespace {

constexpr u32 KEY_MAGIC = 0x6B676572;  // 'regk'
constexpr u32 WRITE_ACCESS = OS_REG_SET_VALUE | OS_REG_CREATE_SUB_KEY;

// Built on first use: callers may reach the registry from static initialisers.
OsRegKeyRec* Roots() {
    // The rows must follow the numbering of OsRegHive, because OsRegHiveKey uses the hive as the
    // index.
    static OsRegKeyRec roots[2] = {
        {KEY_MAGIC, OS_REG_LOCAL_MACHINE, OS_REG_KEY_ALL_ACCESS, true, std::u16string()},
        {KEY_MAGIC, OS_REG_CURRENT_USER, OS_REG_KEY_ALL_ACCESS, true, std::u16string()},
    };
    return roots;
}

// Reads through the handle, so callers rule out null first.
void CheckKey(OsRegKey key) {
    ASSERT(key->magic == KEY_MAGIC);
}

// Joins a subkey path under the parent; empty components are dropped. False when too long.
bool JoinPath(const OsRegKeyRec* parent, const char16_t* subkey, std::u16string* out) {
    *out = parent->path;
    // A null subkey names the parent itself.
    if (!subkey) return true;
    const char16_t* s = subkey;
    while (*s) {
        while (*s == u'\\') ++s;
        const char16_t* e = s;
        while (*e && *e != u'\\') ++e;
        // With parent "Software", the subkey "\A\\B\" gives "Software\A\B": runs of separators are
        // skipped, and the trailing one leaves an empty component that adds nothing.
        if (e > s) {
            if (!out->empty()) out->push_back(u'\\');
            out->append(s, static_cast<size_t>(e - s));
            // Tested after each component, so a failed join leaves a partly built path in out;
            // callers drop it.
            if (out->size() > OS_PLAT_REG_PATH_MAX) return false;
        }
        s = e;
    }
    return true;
}

OsRegKey NewKey(u32 hive, u32 access, std::u16string path) {
    return new OsRegKeyRec{KEY_MAGIC, hive, access, false, std::move(path)};
}

}  // namespace

OsRegKey OsRegHiveKey(OsRegHive hive) {
    ASSERT(hive == OS_REG_LOCAL_MACHINE || hive == OS_REG_CURRENT_USER);
    return &Roots()[hive];
}

OsRegKey OsRegCreateKey(OsRegKey parent, const char16_t* subkey, u32 access) {
    if (!parent) return nullptr;
    CheckKey(parent);
    std::u16string path;
    if (!JoinPath(parent, subkey, &path)) return nullptr;
    bool readOnly = OsPlatRegIsReadOnly(parent->hive);
    if (OsPlatRegKeyExists(parent->hive, path.c_str())) {
        // As without administrator rights: an existing key opens only for reading.
        if (readOnly && (access & WRITE_ACCESS)) return nullptr;
    } else {
        // The parent's right to create counts only here, where the key is missing; an existing key
        // opens without it.
        if (readOnly || !(parent->access & OS_REG_CREATE_SUB_KEY)) return nullptr;
        if (OsPlatRegCreateKey(parent->hive, path.c_str()) != OS_REG_OK) return nullptr;
    }
    return NewKey(parent->hive, access, std::move(path));
}

OsRegKey OsRegOpenKey(OsRegKey parent, const char16_t* subkey, u32 access) {
    if (!parent) return nullptr;
    CheckKey(parent);
    std::u16string path;
    if (!JoinPath(parent, subkey, &path)) return nullptr;
    // OS_REG_KEY_READ passes this test, since 0x20019 has neither of the bits 0x2 and 0x4 that
    // make up WRITE_ACCESS.
    if (OsPlatRegIsReadOnly(parent->hive) && (access & WRITE_ACCESS)) return nullptr;
    if (!OsPlatRegKeyExists(parent->hive, path.c_str())) return nullptr;
    return NewKey(parent->hive, access, std::move(path));
}

i32 OsRegDeleteKey(OsRegKey parent, const char16_t* subkey) {
    if (!parent) return OS_REG_ERR_INVALID_HANDLE;
    CheckKey(parent);
    std::u16string path;
    if (!JoinPath(parent, subkey, &path)) return OS_REG_ERR_NOT_FOUND;
    // JoinPath only lengthens the path, so equal lengths mean that the subkey was null, empty or
    // all separators. Without this test the parent key itself would go to the platform for
    // deletion.
    if (path.size() == parent->path.size()) return OS_REG_ERR_ACCESS_DENIED;  // no subkey named
    if (OsPlatRegIsReadOnly(parent->hive)) return OS_REG_ERR_ACCESS_DENIED;
    return OsPlatRegDeleteKey(parent->hive, path.c_str());
}

i32 OsRegDeleteValue(OsRegKey key, const char16_t* name) {
    if (!key) return OS_REG_ERR_INVALID_HANDLE;
    CheckKey(key);
    if (!(key->access & OS_REG_SET_VALUE)) return OS_REG_ERR_ACCESS_DENIED;
    return OsPlatRegDeleteValue(key->hive, key->path.c_str(), name ? name : u"");
}

void OsRegCloseKey(OsRegKey key) {
    if (!key) return;
    CheckKey(key);
    if (key->predefined) return;
    key->magic = 0;
    delete key;
}

i32 OsRegReadString(OsRegKey key, const char16_t* name, u32 size, char16_t* buf) {
    ASSERT(buf != nullptr && size > 0);
    // Emptied before any check, so that every early return leaves an empty text.
    buf[0] = 0;
    if (!key) return OS_REG_ERR_INVALID_HANDLE;
    CheckKey(key);
    if (!(key->access & OS_REG_QUERY_VALUE)) return OS_REG_ERR_ACCESS_DENIED;
    u32 type = 0;
    i32 rc = OsPlatRegGetValue(key->hive, key->path.c_str(), name ? name : u"", &type, buf, size, nullptr);
    if (rc != OS_REG_OK) return rc;
    if (type != OS_PLAT_REG_STRING) {
        // The platform call was given buf before the type was known, so it is emptied again.
        buf[0] = 0;
        return OS_REG_ERR_INVALID_DATA;
    }
    return OS_REG_OK;
}

bool OsRegReadInt(OsRegKey key, const char16_t* name, u32* out) {
    ASSERT(out != nullptr);
    *out = 0;
    if (!key) return false;
    CheckKey(key);
    if (!(key->access & OS_REG_QUERY_VALUE)) return false;
    u32 type = 0, value = 0;
    // The number goes to a local first, so *out stays 0 when the call fails or the type differs.
    if (OsPlatRegGetValue(key->hive, key->path.c_str(), name ? name : u"", &type, nullptr, 0, &value) !=
            OS_REG_OK ||
        type != OS_PLAT_REG_U32)
        return false;
    *out = value;
    return true;
}

i32 OsRegWriteString(OsRegKey key, const char16_t* name, const char16_t* text) {
    ASSERT(text != nullptr);
    if (!key) return OS_REG_ERR_INVALID_HANDLE;
    CheckKey(key);
    if (!(key->access & OS_REG_SET_VALUE)) return OS_REG_ERR_ACCESS_DENIED;
    return OsPlatRegSetString(key->hive, key->path.c_str(), name ? name : u"", text);
}

i32 OsRegWriteInt(OsRegKey key, const char16_t* name, u32 value) {
    if (!key) return OS_REG_ERR_INVALID_HANDLE;
    CheckKey(key);
    if (!(key->access & OS_REG_SET_VALUE)) return OS_REG_ERR_ACCESS_DENIED;
    return OsPlatRegSetU32(key->hive, key->path.c_str(), name ? name : u"", value);
}

void OsRegReadSoftwareString(const char16_t* productPath, const char16_t* name, char16_t* buf, u32 size) {
    ASSERT(buf != nullptr && size > 0);
    buf[0] = 0;
    // The joined path lives in a 260-character buffer; a longer one names no key.
    constexpr u32 PATH_SIZE = 260;
    char16_t path[PATH_SIZE];
    const char16_t prefix[] = u"Software\\";
    u32 n = 0;
    for (; prefix[n]; ++n) path[n] = prefix[n];
    for (u32 i = 0; productPath && productPath[i]; ++i) {
        // Keeps one place for the terminator. The prefix takes 9 characters, so a product path of
        // 250 fits (9 + 250 + 1 = 260) and one of 251 returns with buf empty.
        if (n + 1 >= PATH_SIZE) return;
        path[n++] = productPath[i];
    }
    path[n] = 0;
    for (OsRegHive hive : {OS_REG_LOCAL_MACHINE, OS_REG_CURRENT_USER}) {
        // OS_REG_KEY_READ contains OS_REG_QUERY_VALUE, which OsRegReadString demands of the key.
        OsRegKey key = OsRegOpenKey(OsRegHiveKey(hive), path, OS_REG_KEY_READ);
        if (!key) continue;
        OsRegReadString(key, name, size, buf);
        OsRegCloseKey(key);
        return;
    }
}
