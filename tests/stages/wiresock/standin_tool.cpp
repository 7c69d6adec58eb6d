// Stand-ins for the Windows tools the WireSock stage runs, copied over the system folder's tool in a
// test's own throwaway prefix. Each one appends a record of how it was started to
// %QUARN_STANDIN_DIR%\<tool>-calls.txt: its own path, then each argument, one per line, then "--".
//
// sc:         query (SERVICE_NAME lines from the service manager), stop NAME, delete NAME.
// msiexec:    /i takes the next line of %QUARN_STANDIN_DIR%\msiexec-plan.txt (the last line repeats):
//             "<exit code> <utf8|utf16|none> <log text>", writes the log text to the /l*v path in that
//             encoding ("\n" written as a line break) and exits with the code ("hang" in place of
//             the code: never exits). A code written "<code>+<version>" also records the client
//             installer_records::STANDIN_CLIENT_CODE as Windows Installer records a product it installed per machine
//             ("WireSock VPN Client x64" by NT KERNEL RESOURCES, that version, and its uninstall entry)
//             and writes its binary in the default client folder; "<code>+<version>/nobin" records it
//             without the binary.
//             /x CODE erases that product's records and its uninstall entry, and exits 0.
//             With %QUARN_STANDIN_DIR%\msiexec-link.txt (two lines: a path, a file or folder), each run first
//             puts a link there to it, as a user's program racing the run would, and then does its work.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <shellapi.h>

#include "tests/harness/unix_calls.h"
#include "tests/stages/wiresock/installer_records.h"

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buf[2048];
    const DWORD n = GetEnvironmentVariableW(name, buf, 2048);
    return n && n < 2048 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string read_all(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void append(const std::wstring& path, const std::string& text) {
    std::ofstream f(std::filesystem::path(path), std::ios::binary | std::ios::app);
    f << text;
}

void print(const std::string& text) {
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

int sc(const std::vector<std::wstring>& args) {
    if (args.empty()) return 1;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 5;
    int rc = 0;
    if (args[0] == L"query") {
        DWORD needed = 0, count = 0, resume = 0;
        EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_TYPE_ALL, SERVICE_STATE_ALL, nullptr, 0, &needed,
                              &count, &resume, nullptr);
        std::vector<BYTE> buf(needed + 1024);
        resume = 0;
        if (EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_TYPE_ALL, SERVICE_STATE_ALL, buf.data(),
                                  static_cast<DWORD>(buf.size()), &needed, &count, &resume, nullptr)) {
            auto* list = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
            std::string out;
            for (DWORD i = 0; i < count; ++i)
                out += "\r\nSERVICE_NAME: " + utf8(list[i].lpServiceName) +
                       "\r\nDISPLAY_NAME: " + utf8(list[i].lpDisplayName) +
                       "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n";
            print(out);
        } else {
            rc = 1;
        }
    } else if ((args[0] == L"stop" || args[0] == L"delete") && args.size() > 1) {
        SC_HANDLE service = OpenServiceW(manager, args[1].c_str(), SERVICE_ALL_ACCESS);
        if (!service) {
            rc = 1060;
        } else {
            if (args[0] == L"stop") {
                SERVICE_STATUS status{};
                rc = ControlService(service, SERVICE_CONTROL_STOP, &status) ? 0 : 1062;
            } else {
                rc = DeleteService(service) ? 0 : 1;
            }
            CloseServiceHandle(service);
        }
    } else {
        rc = 1;
    }
    CloseServiceHandle(manager);
    return rc;
}

// What a user's program could do while the run goes on: a link at the log's name, leading elsewhere.
void plant_link(const std::wstring& dir) {
    std::istringstream in(read_all(dir + L"\\msiexec-link.txt"));
    std::string at, to;
    if (!std::getline(in, at) || !std::getline(in, to)) return;
    unix_calls::remove_link(wide(at));
    if (!unix_calls::make_link(wide(at), wide(to)))
        std::fprintf(stderr, "stand-in msiexec: no link at %s\n", at.c_str());
}

int msiexec(const std::wstring& dir, const std::vector<std::wstring>& args) {
    std::wstring log;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == L"/l*v") log = args[i + 1];
    plant_link(dir);
    if (!args.empty() && args[0] == L"/x" && args.size() > 1) {
        installer_records::erase_product(args[1]);
        return 0;
    }
    std::vector<std::string> plan;
    {
        std::istringstream in(read_all(dir + L"\\msiexec-plan.txt"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) plan.push_back(line);
    }
    const std::string count_text = read_all(dir + L"\\msiexec-count.txt");
    const std::size_t index = count_text.empty() ? 0 : std::stoul(count_text);
    {
        std::ofstream f(std::filesystem::path(dir + L"\\msiexec-count.txt"), std::ios::binary | std::ios::trunc);
        f << index + 1;
    }
    if (plan.empty()) return 1603;
    std::istringstream line(plan[index < plan.size() ? index : plan.size() - 1]);
    std::string code_text, encoding, text;
    line >> code_text >> encoding;
    std::getline(line, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    for (std::size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\r\n");
    if (!log.empty() && encoding != "none") {
        std::ofstream f(std::filesystem::path(log), std::ios::binary | std::ios::trunc);
        if (encoding == "utf16") {
            const std::wstring w = wide(text);
            f.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size() * 2));
        } else {
            f << text;
        }
    }
    if (const auto plus = code_text.find('+'); plus != std::string::npos) {
        std::string version = code_text.substr(plus + 1);
        code_text.resize(plus);
        const bool binary = !version.ends_with("/nobin");
        if (!binary) version.resize(version.size() - 6);
        installer_records::record_product(installer_records::STANDIN_CLIENT_CODE, L"WireSock VPN Client x64",
                                          L"NT KERNEL RESOURCES", wide(version));
        if (binary) {
            const std::filesystem::path bin = L"C:\\Program Files\\WireSock VPN Client\\bin";
            std::filesystem::create_directories(bin);
            std::ofstream(bin / L"wiresock-client.exe", std::ios::binary) << "client";
        }
    }
    // "hang" writes its log and then never ends, so only the runner's time limit stops it.
    if (code_text == "hang") Sleep(INFINITE);
    return std::stoi(code_text);
}

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring dir = env(L"QUARN_STANDIN_DIR");
    std::string record = utf8(std::wstring(self, n)) + "\n";
    for (const auto& a : args) record += utf8(a) + "\n";
    record += "--\n";
    append(dir + L"\\" + wide(STANDIN_TOOL) + L"-calls.txt", record);

    const std::string tool = STANDIN_TOOL;
    if (tool == "sc") return sc(args);
    return msiexec(dir, args);
}
