#include "startup/help_dialog.h"

// The Persian texts carry zero-width non-joiners (\u200C) inside words; they are part of the text.
namespace {

const HelpTexts VCREDIST{
    "vcredist",
    "Visual C++ runtime (x64) is missing: setup does not start",
    "مشکل: Visual C++ Runtime (x64) روی ویندوز شما نصب نیست.\n"
    "\n"
    "کاری که باید بکنید:\n"
    "۱. Visual C++ Redistributable (x64) را از سایت مایکروسافت دانلود کنید.\n"
    "۲. اجرایش کنید و Install را بزنید.\n"
    "۳. دوباره همین فایل نصب را اجرا کنید.",
    "Problem: Visual C++ Runtime (x64) is not installed.\n"
    "1. Download Visual C++ Redistributable (x64).\n"
    "2. Run it and click Install.\n"
    "3. Run this installer again.",
};

const HelpTexts WEBVIEW2{
    "webview2",
    "WebView2 Runtime is missing: setup does not start",
    "مشکل: Microsoft Edge WebView2 روی ویندوز شما نصب نیست و برنامه بدون آن اجرا نمی\u200Cشود.\n"
    "\n"
    "کاری که باید بکنید:\n"
    "۱. WebView2 Runtime (نسخه\u200Cی x64) را از سایت مایکروسافت دانلود کنید.\n"
    "۲. فایل دانلودشده را اجرا کنید تا نصب تمام شود.\n"
    "۳. دوباره همین فایل نصب را اجرا کنید.",
    "Problem: Microsoft Edge WebView2 Runtime is not installed.\n"
    "1. Download WebView2 Runtime (x64).\n"
    "2. Run it and let it finish.\n"
    "3. Run this installer again.",
};

// Start-up has logged the web view's own error before this dialog.
const HelpTexts WEBVIEW2_BROKEN{
    "webview2-broken",
    std::nullopt,
    "مشکل: WebView2 روی ویندوز شما نصب است ولی درست کار نمی\u200Cکند (خراب است یا آنتی\u200Cویروس جلویش را گرفته).\n"
    "\n"
    "کاری که باید بکنید:\n"
    "۱. WebView2 Runtime (x64) را دوباره دانلود و اجرا کنید تا تعمیر شود.\n"
    "۲. اگر آنتی\u200Cویروس دارید، موقع نصب موقتاً خاموشش کنید.\n"
    "۳. سیستم را ری\u200Cاستارت کنید و دوباره فایل نصب را اجرا کنید.",
    "Problem: WebView2 is installed but does not work (damaged or blocked by an antivirus).\n"
    "1. Download and run WebView2 Runtime (x64) again to repair it.\n"
    "2. Pause your antivirus during setup.\n"
    "3. Restart and run this installer again.",
};

}  // namespace

const HelpTexts& help_texts(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::Vcredist: return VCREDIST;
        case HelpTopic::Webview2: return WEBVIEW2;
        case HelpTopic::Webview2Broken: break;
    }
    return WEBVIEW2_BROKEN;
}

std::string help_dialog_text(std::string_view persian, std::string_view english) {
    std::string text(persian);
    text +=
        "\n\n"
        "راهنمای کامل و لینک دانلود باز شود؟"
        "\n\n";
    text += english;
    text +=
        "\n\n"
        "Open the step-by-step guide?";
    return text;
}

std::string help_page_address(std::string_view anchor) {
    return std::string("https://") + QUARN_HELP_HOST + "/help/install#" + std::string(anchor);
}
