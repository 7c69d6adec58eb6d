#pragma once
// The COM objects of ours that the WebView2 runtime calls back: one per callback interface, wrapping a
// function, and the options given to a new environment; and the strings the runtime hands out.
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "runtime/text/win_text.h"
#include "wizard/webview2/com_object.h"
#include "wizard/webview2/webview2_com.h"

// A string the runtime hands out; it is ours to free.
class TaskString {
public:
    TaskString() = default;
    TaskString(const TaskString&) = delete;
    TaskString& operator=(const TaskString&) = delete;
    ~TaskString() { CoTaskMemFree(p_); }
    LPWSTR* put() {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }
    bool has_value() const { return p_ != nullptr; }
    std::string text() const { return p_ ? narrow(p_) : std::string(); }

private:
    LPWSTR p_ = nullptr;
};

// One COM object per callback interface.
template <class Iface, class... Args>
class Callback final : public ComObject<Iface> {
public:
    Callback(const IID& iid, std::function<HRESULT(Args...)> fn) : ComObject<Iface>(iid), fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

private:
    ~Callback() override = default;
    std::function<HRESULT(Args...)> fn_;
};

using EnvironmentCompleted =
    Callback<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, wv2::ICoreWebView2Environment*>;
using ControllerCompleted =
    Callback<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, wv2::ICoreWebView2Controller*>;
using AddScriptCompleted =
    Callback<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ExecuteScriptCompleted = Callback<wv2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived = Callback<wv2::ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                                    wv2::ICoreWebView2WebMessageReceivedEventArgs*>;
using WebResourceRequested = Callback<wv2::ICoreWebView2WebResourceRequestedEventHandler, wv2::ICoreWebView2*,
                                      wv2::ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Callback<wv2::ICoreWebView2NavigationStartingEventHandler, wv2::ICoreWebView2*,
                                    wv2::ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<wv2::ICoreWebView2NewWindowRequestedEventHandler, wv2::ICoreWebView2*,
                                    wv2::ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Callback<wv2::ICoreWebView2ProcessFailedEventHandler, wv2::ICoreWebView2*,
                               wv2::ICoreWebView2ProcessFailedEventArgs*>;

// Our options for the new environment. String getters hand out CoTaskMemAlloc'd copies, which the
// runtime frees.
class EnvironmentOptions final : public ComObject<wv2::ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptions(std::wstring additional_arguments, std::wstring target_version)
        : ComObject(wv2::IID_EnvironmentOptions),
          additional_(std::move(additional_arguments)),
          target_(std::move(target_version)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(additional_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return copy_in(additional_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return copy_in(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return copy_in(target_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

private:
    ~EnvironmentOptions() override = default;
    static HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
        if (!out) return E_POINTER;
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        *out = copy;
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), bytes);
        return S_OK;
    }
    static HRESULT copy_in(std::wstring& field, LPCWSTR value) {
        field = value ? value : L"";
        return S_OK;
    }

    std::wstring additional_;
    std::wstring language_;
    std::wstring target_;
    BOOL single_sign_on_ = FALSE;
};
