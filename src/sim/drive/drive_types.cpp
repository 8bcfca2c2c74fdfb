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
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < cdb.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", cdb[i]);
        text += byte;
    }
    return text;
}

} // namespace sim
