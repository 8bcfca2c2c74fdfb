// The kernel-driver engine's chip table, row by row, against a copy of the parts' facts kept
// here: a wrong id, type or size in one row (a part that needs an erase marked as one that
// erases itself, say) would erase or write that part wrongly on every drive that carries it.
#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "payload/mtk_chip_table.h"

namespace {

struct Part {
    std::uint8_t maker;
    std::uint8_t device;
    std::uint8_t type; // 0 writes pages and erases them itself, 1 is erased whole first
    std::uint32_t kib;
    const char* name;
};

// In table order; the last row is the default for an unknown part.
constexpr std::array<Part, 70> kParts = {{
    {0xBF, 0xD8, 1, 1024, "SST(SST39LF/VF080)(+3.3V)"},
    {0x20, 0xEF, 1, 512, "ST(M29W400BB)(+3.3V)"},
    {0x37, 0x34, 1, 512, "AMIC(A29L004T)(+3.3V)"},
    {0x37, 0xB5, 1, 512, "AMIC(A29L004U)(+3.3V)"},
    {0x37, 0x86, 1, 512, "AMIC(AM29040A)(+5.0V)"},
    {0x1F, 0x13, 1, 512, "ATMEL(AT49F040)(+5.0V)"},
    {0x1C, 0x04, 1, 512, "EON(EN29F040)(+5.0V)"},
    {0x7F, 0xAE, 1, 512, "IMT(IM29F004B)(+5.0V)"},
    {0x7F, 0xAF, 1, 512, "IMT(IM29F004T)(+5.0V)"},
    {0xC2, 0xB6, 1, 512, "MXIC(MX29LV004B)(+5.0V)"},
    {0xC2, 0xB5, 1, 512, "MXIC(MX29LV004T)(+5.0V)"},
    {0xC2, 0x4F, 1, 512, "MXIC(MX29LV040)(+3.3V)"},
    {0xC2, 0xA4, 1, 512, "MXIC(MX29F040)(+5.0V)"},
    {0xBF, 0xD7, 1, 512, "SST(SST39LV/VF040)(+3.3V)"},
    {0xBF, 0xB7, 1, 512, "SST(SST39SF040)(+5.0V)"},
    {0xBF, 0x87, 1, 512, "SST(SST39VF040)(+3.3V)"},
    {0xDA, 0x46, 0, 512, "WINBOND(W29C040)(+5.0V)"},
    {0x37, 0x8C, 1, 256, "AMIC(A29002L)"},
    {0x37, 0x0D, 1, 256, "AMIC(A29002U)"},
    {0x1F, 0x07, 1, 256, "ATMEL(AT49F002(N))"},
    {0x1F, 0x08, 1, 256, "ATMEL(AT49F002(N)T)"},
    {0x8C, 0x00, 1, 256, "EFST(F49B002UA)"},
    {0x1C, 0x92, 1, 256, "EON(EN29F002/EN29F002NT)"},
    {0x1C, 0x97, 1, 256, "EON(EN29F002/EN29F002NB)"},
    {0xAD, 0xB0, 1, 256, "HYUNDAI(HY29F002T)"},
    {0x7F, 0xA1, 1, 256, "IMT(IM29002T)"},
    {0x7F, 0xA2, 1, 256, "IMT(IM29002B)"},
    {0x7F, 0xAF, 1, 256, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0x02, 1, 256, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0xA2, 1, 256, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},
    {0xC2, 0xB0, 1, 256, "MXIC(MX29F002T)"},
    {0xC2, 0x34, 1, 256, "MXIC(MX29F002B)"},
    {0x9D, 0x1D, 1, 256, "PMC(PM29F002T)"},
    {0xBF, 0xB6, 1, 256, "SST(SST39SF020)"},
    {0xBF, 0xD6, 1, 256, "SST(SST39VF020)"},
    {0xDA, 0x0B, 1, 256, "WIBOND(W49F002U)"},
    {0xDA, 0x45, 0, 256, "WINBOND(W29C020CP)"},
    {0xDA, 0xB5, 1, 256, "WINBOND(W39L020)"},
    {0x01, 0x20, 1, 128, "AMD(AM29F010)/NEX(NX29F010)"},
    {0x01, 0xED, 1, 128, "AMD(AM29LV001BT)"},
    {0x01, 0x6D, 1, 128, "AMD(AM29LV001BB)"},
    {0x9D, 0x1C, 1, 128, "PMC(PM39LV010R)"},
    {0x37, 0xA1, 1, 128, "AMIC(A29001/290011)"},
    {0x37, 0x4C, 1, 128, "AMIC(A29001/290011U)"},
    {0x1F, 0xD5, 0, 128, "ATMEL(AT29C010A)"},
    {0x1F, 0x05, 1, 128, "ATMEL(AT49F001N)"},
    {0x1F, 0x04, 1, 128, "ATMEL(AT49F001NT)"},
    {0x40, 0x01, 1, 128, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
    {0x40, 0xA1, 1, 128, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},
    {0xC2, 0x18, 1, 128, "MXIC(MX29F001T)"},
    {0xC2, 0x19, 1, 128, "MXIC(MX29F001B)"},
    {0xBF, 0x01, 1, 128, "SST(SST27SF010)"},
    {0xBF, 0x07, 0, 128, "SST(SST29EE010)"},
    {0xBF, 0xD5, 1, 128, "SST(SST39VF010)"},
    {0xBF, 0xB5, 1, 128, "SST(SST39SF010)"},
    {0x7F, 0xA0, 1, 128, "IMT(IM29001T)"},
    {0x7F, 0xA3, 1, 128, "IMT(IM29001B)"},
    {0xDA, 0xC1, 0, 128, "WINBOND(W29C011A)"},
    {0xDA, 0x06, 0, 128, "WINBOND(W29EE011P)"},
    {0xDA, 0xA1, 1, 128, "WINBOND(W39F010)"},
    {0x20, 0x20, 1, 128, "ST (M29F010B)"},
    {0x1F, 0x03, 1, 64, "ATMEL(AT49F512)"},
    {0x1F, 0x5D, 0, 64, "ATMEL(AT29C512)"},
    {0x1F, 0x3D, 0, 64, "ATMEL(AT29LV512)"},
    {0xC2, 0x17, 1, 64, "MXIC(MX29F512T)"},
    {0xBF, 0x5D, 0, 64, "SST(SST29EE512)"},
    {0xBF, 0xB4, 1, 64, "SST(SST39SF512)"},
    {0xBF, 0xD4, 1, 64, "SST(SST39VF512)"},
    {0xDA, 0xC8, 0, 64, "WINBOND(W29C512A/W29EE512)"},
    {0xFF, 0xFF, 0, 512, "Unknown Flash Memory"},
}};

TEST(MtkChipTable, EveryRowHoldsItsPartsIdsTypeAndSize) {
    ASSERT_EQ(ostrel::MtkChipTable.size(), kParts.size());
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        const Part& want = kParts[i];
        const ostrel::MtkChipRow& row = ostrel::MtkChipTable[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + want.name);
        EXPECT_EQ(row.maker, want.maker);
        EXPECT_EQ(row.device, want.device);
        EXPECT_EQ(row.type, want.type);
        EXPECT_EQ(row.size, want.kib * 1024);
        EXPECT_EQ(row.blockSize, 0u) << "the block size is not used and kept 0";
        EXPECT_EQ(row.reserved, 0);
        EXPECT_STREQ(row.name, want.name);
    }
}

// The lookup takes the first row with both ids (of the two 7F AF rows the earlier one) and
// the default row for ids of no row.
TEST(MtkChipTable, LookupTakesTheFirstMatchingRowOrTheDefault) {
    for (std::size_t i = 0; i + 1 < kParts.size(); ++i) {
        const Part& want = kParts[i];
        const ostrel::MtkChipRow& found = ostrel::FindMtkChip(want.maker, want.device);
        SCOPED_TRACE(want.name);
        std::size_t first = i;
        for (std::size_t j = 0; j < i; ++j) {
            if (kParts[j].maker == want.maker && kParts[j].device == want.device) {
                first = j;
                break;
            }
        }
        EXPECT_EQ(&found, &ostrel::MtkChipTable[first]);
    }
    EXPECT_EQ(&ostrel::FindMtkChip(0x12, 0x34), &ostrel::MtkChipTable.back());
    EXPECT_EQ(&ostrel::FindMtkChip(0xFF, 0xFF), &ostrel::MtkChipTable.back());
}

} // namespace
