#include "payload/mtk_chip_table.h"

namespace ostrel {

// Maker id, device id, type, reserved, size, block size (not used), name. The last row is
// the default for a part that matches none of the others.
const std::array<MtkChipRow, kMtkChipRows> MtkChipTable = {{
    {0xBF, 0xD8, 1, 0, 1024 * 1024, 0, "SST(SST39LF/VF080)(+3.3V)"},
    {0x20, 0xEF, 1, 0, 512 * 1024, 0, "ST(M29W400BB)(+3.3V)"},
    {0x37, 0x34, 1, 0, 512 * 1024, 0, "AMIC(A29L004T)(+3.3V)"},
    {0x37, 0xB5, 1, 0, 512 * 1024, 0, "AMIC(A29L004U)(+3.3V)"},
    {0x37, 0x86, 1, 0, 512 * 1024, 0, "AMIC(AM29040A)(+5.0V)"},
    {0x1F, 0x13, 1, 0, 512 * 1024, 0, "ATMEL(AT49F040)(+5.0V)"},
    {0x1C, 0x04, 1, 0, 512 * 1024, 0, "EON(EN29F040)(+5.0V)"},
    {0x7F, 0xAE, 1, 0, 512 * 1024, 0, "IMT(IM29F004B)(+5.0V)"},
    {0x7F, 0xAF, 1, 0, 512 * 1024, 0, "IMT(IM29F004T)(+5.0V)"},
    {0xC2, 0xB6, 1, 0, 512 * 1024, 0, "MXIC(MX29LV004B)(+5.0V)"},
    {0xC2, 0xB5, 1, 0, 512 * 1024, 0, "MXIC(MX29LV004T)(+5.0V)"},
    {0xC2, 0x4F, 1, 0, 512 * 1024, 0, "MXIC(MX29LV040)(+3.3V)"},
    {0xC2, 0xA4, 1, 0, 512 * 1024, 0, "MXIC(MX29F040)(+5.0V)"},
    {0xBF, 0xD7, 1, 0, 512 * 1024, 0, "SST(SST39LV/VF040)(+3.3V)"},
    {0xBF, 0xB7, 1, 0, 512 * 1024, 0, "SST(SST39SF040)(+5.0V)"},
    {0xBF, 0x87, 1, 0, 512 * 1024, 0, "SST(SST39VF040)(+3.3V)"},
    {0xDA, 0x46, 0, 0, 512 * 1024, 0, "WINBOND(W29C040)(+5.0V)"},
    {0x37, 0x8C, 1, 0, 256 * 1024, 0, "AMIC(A29002L)"},
    {0x37, 0x0D, 1, 0, 256 * 1024, 0, "AMIC(A29002U)"},
    {0x1F, 0x07, 1, 0, 256 * 1024, 0, "ATMEL(AT49F002(N))"},
    {0x1F, 0x08, 1, 0, 256 * 1024, 0, "ATMEL(AT49F002(N)T)"},
    {0x8C, 0x00, 1, 0, 256 * 1024, 0, "EFST(F49B002UA)"},
    {0x1C, 0x92, 1, 0, 256 * 1024, 0, "EON(EN29F002/EN29F002NT)"},
    {0x1C, 0x97, 1, 0, 256 * 1024, 0, "EON(EN29F002/EN29F002NB)"},
    {0xAD, 0xB0, 1, 0, 256 * 1024, 0, "HYUNDAI(HY29F002T)"},
    {0x7F, 0xA1, 1, 0, 256 * 1024, 0, "IMT(IM29002T)"},
    {0x7F, 0xA2, 1, 0, 256 * 1024, 0, "IMT(IM29002B)"},
    {0x7F, 0xAF, 1, 0, 256 * 1024, 0, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0x02, 1, 0, 256 * 1024, 0, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0xA2, 1, 0, 256 * 1024, 0, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},
    {0xC2, 0xB0, 1, 0, 256 * 1024, 0, "MXIC(MX29F002T)"},
    {0xC2, 0x34, 1, 0, 256 * 1024, 0, "MXIC(MX29F002B)"},
    {0x9D, 0x1D, 1, 0, 256 * 1024, 0, "PMC(PM29F002T)"},
    {0xBF, 0xB6, 1, 0, 256 * 1024, 0, "SST(SST39SF020)"},
    {0xBF, 0xD6, 1, 0, 256 * 1024, 0, "SST(SST39VF020)"},
    {0xDA, 0x0B, 1, 0, 256 * 1024, 0, "WIBOND(W49F002U)"},
    {0xDA, 0x45, 0, 0, 256 * 1024, 0, "WINBOND(W29C020CP)"},
    {0xDA, 0xB5, 1, 0, 256 * 1024, 0, "WINBOND(W39L020)"},
    {0x01, 0x20, 1, 0, 128 * 1024, 0, "AMD(AM29F010)/NEX(NX29F010)"},
    {0x01, 0xED, 1, 0, 128 * 1024, 0, "AMD(AM29LV001BT)"},
    {0x01, 0x6D, 1, 0, 128 * 1024, 0, "AMD(AM29LV001BB)"},
    {0x9D, 0x1C, 1, 0, 128 * 1024, 0, "PMC(PM39LV010R)"},
    {0x37, 0xA1, 1, 0, 128 * 1024, 0, "AMIC(A29001/290011)"},
    {0x37, 0x4C, 1, 0, 128 * 1024, 0, "AMIC(A29001/290011U)"},
    {0x1F, 0xD5, 0, 0, 128 * 1024, 0, "ATMEL(AT29C010A)"},
    {0x1F, 0x05, 1, 0, 128 * 1024, 0, "ATMEL(AT49F001N)"},
    {0x1F, 0x04, 1, 0, 128 * 1024, 0, "ATMEL(AT49F001NT)"},
    {0x40, 0x01, 1, 0, 128 * 1024, 0, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
    {0x40, 0xA1, 1, 0, 128 * 1024, 0, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},
    {0xC2, 0x18, 1, 0, 128 * 1024, 0, "MXIC(MX29F001T)"},
    {0xC2, 0x19, 1, 0, 128 * 1024, 0, "MXIC(MX29F001B)"},
    {0xBF, 0x01, 1, 0, 128 * 1024, 0, "SST(SST27SF010)"},
    {0xBF, 0x07, 0, 0, 128 * 1024, 0, "SST(SST29EE010)"},
    {0xBF, 0xD5, 1, 0, 128 * 1024, 0, "SST(SST39VF010)"},
    {0xBF, 0xB5, 1, 0, 128 * 1024, 0, "SST(SST39SF010)"},
    {0x7F, 0xA0, 1, 0, 128 * 1024, 0, "IMT(IM29001T)"},
    {0x7F, 0xA3, 1, 0, 128 * 1024, 0, "IMT(IM29001B)"},
    {0xDA, 0xC1, 0, 0, 128 * 1024, 0, "WINBOND(W29C011A)"},
    {0xDA, 0x06, 0, 0, 128 * 1024, 0, "WINBOND(W29EE011P)"},
    {0xDA, 0xA1, 1, 0, 128 * 1024, 0, "WINBOND(W39F010)"},
    {0x20, 0x20, 1, 0, 128 * 1024, 0, "ST (M29F010B)"},
    {0x1F, 0x03, 1, 0, 64 * 1024, 0, "ATMEL(AT49F512)"},
    {0x1F, 0x5D, 0, 0, 64 * 1024, 0, "ATMEL(AT29C512)"},
    {0x1F, 0x3D, 0, 0, 64 * 1024, 0, "ATMEL(AT29LV512)"},
    {0xC2, 0x17, 1, 0, 64 * 1024, 0, "MXIC(MX29F512T)"},
    {0xBF, 0x5D, 0, 0, 64 * 1024, 0, "SST(SST29EE512)"},
    {0xBF, 0xB4, 1, 0, 64 * 1024, 0, "SST(SST39SF512)"},
    {0xBF, 0xD4, 1, 0, 64 * 1024, 0, "SST(SST39VF512)"},
    {0xDA, 0xC8, 0, 0, 64 * 1024, 0, "WINBOND(W29C512A/W29EE512)"},
    {0xFF, 0xFF, 0, 0, 512 * 1024, 0, "Unknown Flash Memory"},
}};

const MtkChipRow& FindMtkChip(std::uint8_t maker, std::uint8_t device) {
    for (std::size_t i = 0; i + 1 < MtkChipTable.size(); ++i) {
        if (MtkChipTable[i].maker == maker && MtkChipTable[i].device == device) {
            return MtkChipTable[i];
        }
    }
    return MtkChipTable.back();
}

} // namespace ostrel
