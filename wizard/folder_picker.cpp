#include "wizard/folder_picker.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include "runtime/base/com_ptr.h"
#include "runtime/text/win_text.h"

namespace {

// COM for this thread, balanced only when this call is the one that started it.
struct ComScope {
    bool started = false;
    ComScope() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        started = hr == S_OK || hr == S_FALSE;
    }
    ~ComScope() {
        if (started) CoUninitialize();
    }
};

}  // namespace

std::optional<std::string> pick_folder(const std::string& start_folder) {
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.put()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(FOLDER_PICKER_TITLE);
    {
        ComPtr<IShellItem> start;
        if (SUCCEEDED(SHCreateItemFromParsingName(widen(start_folder).c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(start.put()))))
            dialog->SetFolder(start.get());
    }
    if (FAILED(dialog->Show(nullptr))) return std::nullopt;  // cancelled, or no dialog at all
    ComPtr<IShellItem> result;
    if (FAILED(dialog->GetResult(result.put()))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::string chosen = narrow(path);
    CoTaskMemFree(path);
    return chosen;
}
