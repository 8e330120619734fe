// Resources are the executable's own, from its resource script (resources/windows/morvelin.rc.in).
#include <stdexcept>
#include <string>

#include "resources.h"
#include "win32_api.h"

std::string_view FindResourceText(std::string_view name) {
    // Our resource names are plain ASCII.
    const std::wstring wide(name.begin(), name.end());
    HRSRC resource = FindResourceW(nullptr, wide.c_str(), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw std::runtime_error("the executable has no resource " + std::string(name));
    return {static_cast<const char*>(data), SizeofResource(nullptr, resource)};
}
