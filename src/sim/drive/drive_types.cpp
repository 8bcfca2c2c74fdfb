#include "sim/drive/drive_types.h"

#include <cstdio>

namespace sim {

std::string Sense::Text() const {
    char text[12];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", key, asc, ascq);
    return text;
}

const char* DirectionName(DataDirection direction) {
    switch (direction) {
    case DataDirection::In:
        return "in";
    case DataDirection::Out:
        return "out";
    case DataDirection::None:
        break;
    }
    return "none";
}

std::string CdbText(const Cdb& cdb) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(cdb.size() * 3 - 1, ' ');
    for (std::size_t i = 0; i < cdb.size(); ++i) {
        text[i * 3] = kDigits[cdb[i] >> 4];
        text[i * 3 + 1] = kDigits[cdb[i] & 0x0F];
    }
    return text;
}

} // namespace sim
