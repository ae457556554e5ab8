// The installation's action kinds and the list that performs and removes them.
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/InInternal.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/Platform/File/OsFile.h"
#include "Os/Platform/File/PathConv.h"

namespace {

// Carries out an installation as a list of actions, each able to do its step and to undo it. A
// factory builds an action that copies its text and bytes, so the caller's buffers may go
// afterwards; the list that holds the action deletes it. InActionListPerform runs the actions
// front to back and, on a failure that counts, removes them back to front; InActionListRemove only
// does the backward pass. Both empty the list, so it serves for one run. Actions for all users and
// for the current user are alternatives: one run settles on a single scope, while shared actions
// run with either.
bool PathFits(const std::u16string& path) {
    return !path.empty() && path.size() < IN_PATH_CHARS;
}

// Null becomes an empty string, which PathFits later rejects, so a null path makes the step fail
// instead of being read.
std::u16string Copy16(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Creates or replaces the file with exactly these bytes.
bool WriteWholeFile(const std::u16string& path, const void* bytes, u32 size) {
    if (!PathFits(path)) return false;
    u32 error = 0;
    int fd = OsFileOpen(path.c_str(), OS_FILE_ACCESS_WRITE, 0, OS_FILE_CREATE_ALWAYS, &error, nullptr);
    if (fd < 0) return false;
    int sysError = 0;
    // With size 0 nothing is written and the freshly created empty file is the result. A failed
    // write leaves the file behind; the list's rollback deletes it, as it covers the failed action
    // too.
    bool ok = size == 0 || OsFileWriteAt(fd, bytes, 0, size, &sysError);
    OsFileClose(fd);
    return ok;
}

// Makes a folder together with its missing parents. With `keep` set Remove does nothing, so the
// folder outlives both a rollback and an uninstall.
class CreateDirAction : public InAction {
public:
    CreateDirAction(u32 flags, const char16_t* folder, bool keep) : InAction(flags), m_folder(Copy16(folder)), m_keep(keep) {}
    bool Perform() override {
        return PathFits(m_folder) && PathCreateDirectory(m_folder.c_str(), PATH_CREATE_PARENTS) == PATH_CREATE_OK;
    }
    void Remove() override {
        if (!m_keep && PathFits(m_folder)) PathRemoveDirectory(m_folder.c_str(), PATH_REMOVE_PARENTS);
    }

private:
    std::u16string m_folder;
    bool m_keep;
};

class WriteFileAction : public InAction {
public:
    WriteFileAction(u32 flags, const char16_t* path, const void* bytes, u32 size)
        : InAction(flags), m_path(Copy16(path)),
          m_bytes(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + (bytes ? size : 0)) {}
    bool Perform() override { return WriteWholeFile(m_path, m_bytes.data(), static_cast<u32>(m_bytes.size())); }
    void Remove() override {
        if (PathFits(m_path)) PathDeleteFile(m_path.c_str());
    }

protected:
    std::u16string m_path;
    std::vector<u8> m_bytes;
};

class WriteProgramAction : public WriteFileAction {
public:
    using WriteFileAction::WriteFileAction;
    // The self-update's writer moves a held file aside and keeps ordinary permissions (owner
    // write, everyone read and execute) rather than opening the file to everyone.
    bool Perform() override {
        return PathFits(m_path) && OsPatch(m_path.c_str(), m_bytes.data(), static_cast<u32>(m_bytes.size()), 0);
    }
    // A program may be removing itself, so a failed delete is not the end: if the file still
    // exists and is the running program, its deletion is scheduled. A file that is already gone
    // needs nothing more.
    void Remove() override {
        if (!PathFits(m_path)) return;
        if (PathDeleteFile(m_path.c_str()) || !PathFileExists(m_path.c_str())) return;
        if (InIsRunningProgram(m_path.c_str())) InScheduleSelfDelete(m_path.c_str());
    }
};

// A desktop-entry value: one line, no control characters.
std::string EntryValue(const std::string& s) {
    std::string out;
    // Dropping line breaks keeps a name or address from starting a new key in the entry file. The
    // cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise compare as
    // negative and be lost.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    return out;
}

std::string Utf8(const std::u16string& s) {
    // 65001 is the code page number of UTF-8. The buffer is one byte longer than the measured
    // length and is then cut to the count the conversion returns.
    std::string out(OsStrNarrowLength(s.c_str(), 65001) + 1, '\0');
    int n = OsStrToNarrow(out.data(), s.c_str(), static_cast<int>(out.size()), 65001);
    out.resize(static_cast<size_t>(n));
    return out;
}

// One argument of an Exec line: quoted, the reserved characters escaped and "%" doubled so that
// no field code expands; the file format escapes each backslash once more.
std::string ExecQuote(const std::string& arg) {
    std::string q = "\"";
    for (char c : arg) {
        // Two levels of escaping are written at once: a$b becomes "a\\$b" in the file, which reads
        // as "a\$b" after the file format's unescaping and as a$b after the Exec unquoting.
        if (c == '"' || c == '`' || c == '$') {
            q += "\\\\";
            q += c;
        } else if (c == '\\') {
            // Four backslashes in the file stand for one in the argument: the file format halves
            // them to two, the Exec quoting to one.
            q += "\\\\\\\\";
        } else if (c == '%') {
            q += "%%";
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            q += c;
        }
    }
    return q + "\"";
}

std::u16string EntryPath(const std::u16string& folder, const std::u16string& name) {
    char16_t path[IN_PATH_CHARS + 16];
    std::u16string file = name + u".desktop";
    // The 2 covers the separator and the terminator. A path that is too long comes back empty, and
    // PathFits then turns both Perform and Remove of the shortcut into steps that touch no file.
    if (folder.size() + file.size() + 2 > IN_PATH_CHARS) return std::u16string();
    PathJoin(path, folder.c_str(), file.c_str(), IN_PATH_CHARS);
    return path;
}

// Writes a desktop entry that starts a program. The entry's path is fixed in the constructor, so
// Remove finds the same file even in a fresh object that never performed.
class ShortcutAction : public InAction {
public:
    ShortcutAction(u32 flags, const char16_t* folder, const char16_t* name, const char16_t* target, const char16_t* args)
        : InAction(flags), m_path(EntryPath(Copy16(folder), Copy16(name))), m_name(Copy16(name)),
          m_target(Copy16(target)), m_args(Copy16(args)) {}
    bool Perform() override {
        if (!PathFits(m_path) || m_target.empty()) return false;
        char sys[IN_PATH_CHARS * 4];
        // The target is turned into a system path because the Exec line is read by the desktop,
        // not by this program. The arguments are passed on as they are, only converted to UTF-8.
        if (!PathConvToSys(sys, sizeof sys, m_target.c_str())) return false;
        std::string exec = ExecQuote(sys);
        // The arguments are split at spaces, each kept as one argument.
        std::string args = Utf8(m_args);
        size_t i = 0;
        // With the arguments "-a  b" the first round takes positions 0 to 2, the second skips both
        // spaces and takes 4 to 5, giving "-a" "b" as two quoted arguments. Trailing spaces yield
        // e == i and add nothing. Quotes in the text do not group words.
        while (i < args.size()) {
            while (i < args.size() && args[i] == ' ') ++i;
            size_t e = i;
            while (e < args.size() && args[e] != ' ') ++e;
            if (e > i) {
                // Appended in two steps: GCC -O3 warns falsely on the temporary from operator+.
                exec += ' ';
                exec += ExecQuote(args.substr(i, e - i));
            }
            i = e;
        }
        // The name goes through EntryValue here; `exec` needs no such pass, as ExecQuote has
        // already dropped the control characters.
        std::string text = "[Desktop Entry]\nType=Application\nName=" + EntryValue(Utf8(m_name)) + "\nExec=" + exec + "\n";
        bool ok = WriteWholeFile(m_path, text.data(), static_cast<u32>(text.size()));
        if (ok && (flags & IN_ACTION_NOTIFY_SHELL)) LogPrint(0, u"Shortcut folder changed: %s", m_path.c_str());
        return ok;
    }
    void Remove() override {
        if (PathFits(m_path)) PathDeleteFile(m_path.c_str());
    }

private:
    std::u16string m_path, m_name, m_target, m_args;
};

// Writes a desktop entry of type Link, which holds an address in place of a command. An empty or
// null address fails the step before any file is created.
class UrlShortcutAction : public InAction {
public:
    UrlShortcutAction(u32 flags, const char16_t* folder, const char16_t* name, const char* address)
        : InAction(flags), m_path(EntryPath(Copy16(folder), Copy16(name))), m_name(Copy16(name)),
          m_address(address ? address : "") {}
    bool Perform() override {
        if (!PathFits(m_path) || m_address.empty()) return false;
        std::string text = "[Desktop Entry]\nType=Link\nName=" + EntryValue(Utf8(m_name)) + "\nURL=" + EntryValue(m_address) + "\n";
        return WriteWholeFile(m_path, text.data(), static_cast<u32>(text.size()));
    }
    void Remove() override {
        if (PathFits(m_path)) PathDeleteFile(m_path.c_str());
    }

private:
    std::u16string m_path, m_name;
    std::string m_address;
};

// There is no game registry to add to: the step fails as the system's call would.
constexpr u32 GAME_EXPLORER_ABSENT = 0x80040154;

// Perform fails every time, so the action has to carry IN_ACTION_OPTIONAL or it rolls the whole
// list back. If it belongs to one scope and comes before a scope is settled, its failure also
// switches the run to the other scope.
class GameExplorerAction : public InAction {
public:
    GameExplorerAction(u32 flags) : InAction(flags) {}
    bool Perform() override {
        LogPrintA(2, "AddGame failed with 0x%08x", GAME_EXPLORER_ABSENT);
        return false;
    }
    void Remove() override {}
};

// Base of the registry actions: it creates the key and leaves writing the value to Write in the
// derived class. The key stays open from Perform until Remove or the destructor.
class RegAction : public InAction {
public:
    RegAction(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name)
        : InAction(flags), m_hive(hive), m_key(Copy16(key)), m_name(Copy16(name)) {
        ASSERT(hive == OS_REG_LOCAL_MACHINE || hive == OS_REG_CURRENT_USER);
    }
    ~RegAction() override { OsRegCloseKey(m_open); }
    bool Perform() override {
        if (!m_open) m_open = OsRegCreateKey(OsRegHiveKey(m_hive), m_key.c_str(), OS_REG_KEY_ALL_ACCESS);
        if (!m_open) return false;
        // An empty name means that only the key is wanted; Write is then not called and the step
        // succeeds.
        return m_name.empty() || Write() == OS_REG_OK;
    }
    void Remove() override {
        // The value is deleted by name only if Perform opened the key in this same object. In a
        // list built just for removal m_open is null, and only the key deletion below runs.
        if (!m_name.empty() && m_open) OsRegDeleteValue(m_open, m_name.c_str());
        OsRegCloseKey(m_open);
        // Cleared so that the destructor does not close the same handle a second time.
        m_open = nullptr;
        OsRegDeleteKey(OsRegHiveKey(m_hive), m_key.c_str());
    }

protected:
    virtual i32 Write() = 0;
    OsRegHive m_hive;
    std::u16string m_key, m_name;
    OsRegKey m_open = nullptr;
};

class RegStringAction : public RegAction {
public:
    RegStringAction(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name, const char16_t* text)
        : RegAction(flags, hive, key, name), m_text(Copy16(text)) {}

private:
    i32 Write() override { return OsRegWriteString(m_open, m_name.c_str(), m_text.c_str()); }
    std::u16string m_text;
};

class RegIntAction : public RegAction {
public:
    RegIntAction(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name, u32 value)
        : RegAction(flags, hive, key, name), m_value(value) {}

private:
    i32 Write() override { return OsRegWriteInt(m_open, m_name.c_str(), m_value); }
    u32 m_value;
};

// Acts only on removal: Perform just succeeds, and Remove deletes the files that match the pattern
// at that time, not folders. A rollback calls Remove as well. Listed after the action that creates
// its folder, it empties the folder before that one tries to remove it.
class DeleteFilesAction : public InAction {
public:
    DeleteFilesAction(u32 flags, const char16_t* pattern) : InAction(flags), m_pattern(Copy16(pattern)) {}
    bool Perform() override { return true; }
    void Remove() override {
        if (!PathFits(m_pattern)) return;
        PathFindFilesEach(m_pattern.c_str(), PATH_FIND_FILES,
                          [](const PathFoundFile& file, void*) { PathDeleteFile(file.path); }, nullptr);
    }

private:
    std::u16string m_pattern;
};

// The scope an action belongs to only (1 or 2), 0 when it is shared or belongs to both.
u32 OwnScope(const InAction* a) {
    u32 s = a->flags & (IN_ACTION_ALL_USERS | IN_ACTION_CURRENT_USER);
    return s == IN_ACTION_ALL_USERS || s == IN_ACTION_CURRENT_USER ? s : 0;
}

// Expects a single scope bit; callers pass only a nonzero result of OwnScope.
u32 OtherScope(u32 scope) {
    return scope == IN_ACTION_ALL_USERS ? IN_ACTION_CURRENT_USER : IN_ACTION_ALL_USERS;
}

}  // namespace

InActionList::~InActionList() { Clear(); }

// The list owns its actions, so an action must not sit in two lists or be deleted elsewhere.
void InActionList::Clear() {
    for (InAction* a : actions) delete a;
    actions.clear();
}

InAction* InActionCreateDir(u32 flags, const char16_t* folder) { return new CreateDirAction(flags, folder, false); }
InAction* InActionCreateDirKeep(u32 flags, const char16_t* folder) { return new CreateDirAction(flags, folder, true); }
InAction* InActionWriteFile(u32 flags, const char16_t* path, const void* bytes, u32 size) {
    return new WriteFileAction(flags, path, bytes, size);
}
InAction* InActionWriteProgram(u32 flags, const char16_t* path, const void* bytes, u32 size) {
    return new WriteProgramAction(flags, path, bytes, size);
}
InAction* InActionShortcut(u32 flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                           const char16_t* arguments) {
    return new ShortcutAction(flags, folder, name, target, arguments);
}
InAction* InActionUrlShortcut(u32 flags, const char16_t* folder, const char16_t* name, const char* address) {
    return new UrlShortcutAction(flags, folder, name, address);
}
InAction* InActionGameExplorer(u32 flags, const u8*, const char16_t*) { return new GameExplorerAction(flags); }
InAction* InActionRegString(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name,
                            const char16_t* text) {
    return new RegStringAction(flags, hive, key, name, text);
}
InAction* InActionRegInt(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name, u32 value) {
    return new RegIntAction(flags, hive, key, name, value);
}
InAction* InActionDeleteFiles(u32 flags, const char16_t* pattern) { return new DeleteFilesAction(flags, pattern); }

// Returns true when each action succeeded, was skipped for its scope, or failed in a way the run
// tolerates.
bool InActionListPerform(InActionList* list) {
    ASSERT(list);
    auto& acts = list->actions;
    u32 scope = 0;
    bool ok = true;
    size_t failed = 0;
    for (size_t i = 0; i < acts.size(); ++i) {
        InAction* a = acts[i];
        u32 own = OwnScope(a);
        if (scope && own && own != scope) continue;
        if (a->Perform()) {
            // The first single-scope action to succeed settles the scope. Up to here only shared
            // actions can have succeeded, so nothing of the other scope needs undoing.
            if (!scope && own) scope = own;
            continue;
        }
        // The first single-scope action may fail without ending the run. Say A is for all users
        // and B for the current user: if A fails, the scope becomes the current user and B runs;
        // if B fails too, the scope is already set and the failure counts unless B is optional.
        // This test stands before the optional one, so an optional action switches the scope as
        // well.
        if (!scope && own) {
            scope = OtherScope(own);
            continue;
        }
        if (a->flags & IN_ACTION_OPTIONAL) continue;
        ok = false;
        failed = i;
        break;
    }
    if (!ok) {
        // Starts at the failed action itself, since it may have left a partial result: with failed
        // = 2 it visits 2, 1, 0. Optional actions that failed earlier are visited too, so Remove
        // has to cope with a step that never took effect.
        for (size_t i = failed + 1; i-- > 0;) {
            u32 own = OwnScope(acts[i]);
            if (scope && own && own != scope) continue;
            acts[i]->Remove();
        }
    }
    list->Clear();
    return ok;
}

void InActionListRemove(InActionList* list, u32 hiveBits) {
    ASSERT(list);
    auto& acts = list->actions;
    // Going backwards undoes a folder's contents before the folder, given that the folder was
    // listed first.
    for (size_t i = acts.size(); i-- > 0;) {
        u32 own = OwnScope(acts[i]);
        // Shared actions are removed whatever `hiveBits` holds; single-scope ones only if their
        // bit is in it.
        if (own && !(own & hiveBits)) continue;
        acts[i]->Remove();
    }
    list->Clear();
}
