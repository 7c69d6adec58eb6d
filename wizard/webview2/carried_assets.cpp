/*
 * Turns the begin and end symbols of each linked-in asset into one table of byte ranges.
 */
#include "wizard/webview2/carried_assets.h"

extern "C" {
// Linked in from the generated wizard-assets object.
extern const unsigned char quarn_asset_page_begin[], quarn_asset_page_end[];
extern const unsigned char quarn_asset_logo_begin[], quarn_asset_logo_end[];
extern const unsigned char quarn_asset_wordmark_begin[], quarn_asset_wordmark_end[];
}

const CarriedAssets& carried_assets() {
    // Built once, on the first call, even when threads race for it; later calls return the same
    // object.
    static const CarriedAssets assets{
        {quarn_asset_page_begin, quarn_asset_page_end},
        {quarn_asset_logo_begin, quarn_asset_logo_end},
        {quarn_asset_wordmark_begin, quarn_asset_wordmark_end},
    };
    return assets;
}
