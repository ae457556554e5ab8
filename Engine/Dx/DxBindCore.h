// The process-wide binding of a back-end, written once over a small adapter per interface: the
// loaded module, the Direct3D object made by its creator, and the number of device records that
// use it. The first user (or the first adapter query) binds; the last user's release unbinds.
#pragma once
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Gx/GxApi.h"
#include "Os/Platform/Module/PlatModule.h"

// Traits: Object, CreateProc, MODULE, CREATOR, SDK_VERSION, EXCEPTION_TEXT, FILE, LINE_EXIT,
// LINE_RELEASE, Enumerate(Object*), FreeAdapters().
template <class Traits>
class DxBinding {
public:
    using Object = typename Traits::Object;

    Object* Get() {
        if (!m_object) Bind();
        return m_object;
    }
    // Counts the user whatever the outcome: its destruction releases it again.
    bool AddUser() {
        const bool ok = m_object || Bind();
        ++m_users;
        return ok;
    }
    void ReleaseUser() {
        if (m_users == 0) EdErrorAssert("", Traits::FILE, Traits::LINE_RELEASE);
        if (--m_users == 0) Unbind();
    }
    bool Bind() {
        try {
            if (!m_module) {
                m_module = PlatModuleLoad(Traits::MODULE);
                if (!m_module) return false;
            }
            if (!m_object) {
                auto create = reinterpret_cast<typename Traits::CreateProc>(PlatModuleGetProc(m_module, Traits::CREATOR));
                if (!create) return false;
                m_object = create(Traits::SDK_VERSION);
                if (!m_object) return false;
            }
            Traits::Enumerate(m_object);
            return true;
        } catch (const GxFault&) {
            LogPrintA(2, "%s", Traits::EXCEPTION_TEXT);
            // Released rather than forgotten, so that neither leaks and the module count stays true.
            Unbind();
            return false;
        }
    }
    void Unbind() {
        Traits::FreeAdapters();
        if (Object* object = m_object) {
            m_object = nullptr;
            object->Release();
        }
        if (PlatModule* module = m_module) {
            m_module = nullptr;
            PlatModuleFree(module);
        }
    }
    void Shutdown() {
        if (m_users) EdErrorAssert("", Traits::FILE, Traits::LINE_EXIT);
        Unbind();
    }
    u32 Users() const { return m_users; }

private:
    Object* m_object = nullptr;
    PlatModule* m_module = nullptr;
    u32 m_users = 0;
};
