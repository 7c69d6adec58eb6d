#pragma once
// A read-only IStream over bytes that outlive it: the web view reads its responses through it. An
// image is served from the exe's own read-only data, never copied (the system's memory stream would
// copy it); the page, filled in per request, is handed over in a block the stream keeps alive.
#include <windows.h>
#include <objidl.h>

#include <memory>
#include <span>
#include <string>

// A new stream (one reference, position 0) over bytes that stay valid for the whole run.
IStream* read_only_stream(std::span<const unsigned char> bytes);
// A new stream over a block it shares ownership of.
IStream* read_only_stream(std::shared_ptr<const std::string> block);
