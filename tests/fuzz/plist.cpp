// Property lists of any encoding: parsing must never crash, leak or recurse without bound,
// and whatever parses must serialize and parse again without trouble.
#include "host/storage/Plist.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<host::plist::Value> value = host::plist::parse(data, size);
    if (!value) {
        return 0;
    }
    std::string xml;
    if (host::plist::serializeXml(*value, xml)) {
        host::plist::parse(xml.data(), xml.size());
    }
    return 0;
}
