#include "payload/flash_chip_table.h"

namespace ostrel {

namespace {
constexpr std::uint32_t KiB = 1024;
} // namespace

// Rows 0-34 are the serial parts the core writes; rows 35-119 are parallel parts,
// carried so that a drive with one is recognised (and refused: the core writes serial
// parts only). The parallel rows' sizes follow the density digits of each part's number;
// their sector sizes are not used by the core. The two numbers after a serial row's name
// are its datasheet's chip-erase and page-program maxima in ms (for the SST parts that
// program in auto-address-increment mode, the byte program's, rounded up to 1 ms); where a
// datasheet gives a range for the family, its largest member's figure.
const std::array<ChipTableRow, kChipTableRows> ChipTable{{
    {0x9D, 0x7C, kChipSerial, 128 * KiB, 64 * KiB, {0xD7, 0xC7, 0xFF}, "PMC(M25PLV011)", 100, 5},       // 0
    {0xBF, 0x49, kChipSerial, 128 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25LF010)", 100, 1},          // 1
    {0x10, 0x10, kChipSerial, 128 * KiB, 32 * KiB, {0xD8, 0xC7, 0xFF}, "SPANSION(S25FL001D)", 7000, 3}, // 2
    {0x11, 0x11, kChipSerial, 256 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "ST(M25P020)", 6000, 5},         // 3
    {0x1F, 0x63, kChipSerial, 256 * KiB, 64 * KiB, {0x52, 0x62, 0xFF}, "ATMEL(AT25F2048)", 10000, 5},   // 4
    {0x6A, 0xBF, kChipSerial, 256 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25LF020A)", 100, 1},         // 5
    {0xBF, 0x43, kChipSerial, 256 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25LF020A)", 100, 1},         // 6
    {0x9D, 0x7D, kChipSerial, 256 * KiB, 64 * KiB, {0xD7, 0xC7, 0xFF}, "PMC(PM25LV020)", 100, 5},       // 7
    {0xC2, 0x11, kChipSerial, 256 * KiB, 4 * KiB, {0x20, 0xC7, 0xFF}, "MX25L2005", 4000, 5},            // 8
    {0xEF, 0x31, kChipSerial, 256 * KiB, 4 * KiB, {0xD8, 0xC7, 0xFF}, "WINBOND(W25B20)", 6000, 3},      // 9
    {0x00, 0x01, kChipSerial, 512 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(SST25VF040)", 100, 1},       // 10
    {0x00, 0x02, kChipSerial, 512 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "ST (M25P40V6)", 10000, 5},      // 11
    {0xBF,
     0x44,
     kChipSerial,
     512 * KiB,
     4 * KiB,
     {0x20, 0x60, 0x50},
     "SST(25LF040)(3.0~3.3V)/SST(25VF040)(2.7~3.3V)",
     100,
     1}, // 12
    {0x12,
     0x12,
     kChipSerial,
     512 * KiB,
     64 * KiB,
     {0xD8, 0xC7, 0xFF},
     "ST(M25P040)/NX25P40/SAIFUN(SA25F040)",
     10000,
     5},                                                                                              // 13
    {0x62, 0x07, kChipSerial, 512 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "SANYO(LE25FW406)", 6000, 4},  // 14
    {0x9D, 0x7E, kChipSerial, 512 * KiB, 64 * KiB, {0xD7, 0xC7, 0xFF}, "PMC(PM25LV040)", 100, 5},     // 15
    {0x1F, 0x64, kChipSerial, 512 * KiB, 64 * KiB, {0x52, 0x62, 0xFF}, "ATMEL(AT25F4096)", 10000, 5}, // 16
    {0x1F, 0x44, kChipSerial, 512 * KiB, 4 * KiB, {0x20, 0xFF, 0xFF}, "ATMEL(AT26DF041)", 10000, 5},  // 17
    {0xC2, 0x20, kChipSerial, 512 * KiB, 4 * KiB, {0x20, 0xC7, 0xFF}, "MX25L4005", 7500, 5},          // 18
    {0xC2, 0x12, kChipSerial, 512 * KiB, 4 * KiB, {0x20, 0xC7, 0xFF}, "MX25L4005", 7500, 5},          // 19
    {0x20, 0x13, kChipSerial, 512 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "ST(M25PE40)", 10000, 5},      // 20
    {0xEF, 0x52, kChipSerial, 512 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "NEX(W25X40)", 10000, 3},      // 21
    {0xBF, 0x8D, kChipSerial, 512 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25VF040B)", 50, 1},        // 22
    {0x13, 0x13, kChipSerial, 1024 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "ST(M25P080)", 20000, 5},     // 23
    {0xBF, 0x40, kChipSerial, 1024 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25VF080)", 100, 1},       // 24
    {0xBF, 0x80, kChipSerial, 1024 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25LF080A)", 100, 1},      // 25
    {0xC2, 0x13, kChipSerial, 1024 * KiB, 4 * KiB, {0x20, 0xC7, 0xFF}, "MX25L8005", 15000, 5},        // 26
    {0xBF, 0x8E, kChipSerial, 1024 * KiB, 4 * KiB, {0x20, 0x60, 0x50}, "SST(25VF080B)", 50, 1},       // 27
    {0x01,
     0x14,
     kChipSerial,
     2048 * KiB,
     64 * KiB,
     {0xD8, 0xC7, 0xFF},
     "SPANSION(S25FL016A)",
     64000,
     3},                                                                                                 // 28
    {0xBF, 0x41, kChipSerial, 2048 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "SST(25VF016B)", 50, 1},         // 29
    {0x00, 0xFF, kChipSerial, 2048 * KiB, 64 * KiB, {0xD8, 0xD8, 0xFF}, "ST(M45PE80)", 20000, 5},        // 30
    {0xEF, 0x14, kChipSerial, 2048 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "NEX(NX25P16)", 40000, 5},       // 31
    {0xC2, 0x14, kChipSerial, 2048 * KiB, 64 * KiB, {0x20, 0xC7, 0xFF}, "MXIC(MX25L1605)", 50000, 5},    // 32
    {0xEF, 0x32, kChipSerial, 512 * KiB, 4 * KiB, {0xD8, 0xC7, 0xFF}, "NEX(NX25B40)", 10000, 5},         // 33
    {0xEF, 0x42, kChipSerial, 512 * KiB, 64 * KiB, {0xD8, 0xC7, 0xFF}, "NEX(NX25B40-top)", 10000, 5},    // 34
    {0xBF, 0xD8, kChipParallel, 1024 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39LF/VF080)(+3.3V)"},   // 35
    {0xC2, 0x38, kChipParallel, 1024 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV081)(+3.3V)"},     // 36
    {0xC2, 0x3E, kChipParallel, 1024 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV008T)(+3.3V)"},    // 37
    {0xC2, 0x37, kChipParallel, 1024 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV008B)(+3.3V)"},    // 38
    {0x01, 0x3E, kChipParallel, 1024 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29LV008BT)(+3.3V)"},    // 39
    {0x01, 0x37, kChipParallel, 1024 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29LV008BB)(+3.3V)"},    // 40
    {0x04, 0x5B, kChipParallel, 1024 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "FUJI(MBM29LV800BA)(+3.3V)"},  // 41
    {0xAD, 0xA4, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "HYNIX(HY29F040)(+5.0V)"},      // 42
    {0x37, 0x34, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(A29L004T)(+3.3V)"},       // 43
    {0x37, 0xB5, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(A29L004U)(+3.3V)"},       // 44
    {0x37, 0x86, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(AM29040A)(+5.0V)"},       // 45
    {0x1F, 0x13, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49F040)(+5.0V)"},      // 46
    {0x1F, 0x12, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49BV/LV040T)(+3.3V)"}, // 47
    {0x1C, 0x04, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "EON(EN29F040)(+5.0V)"},        // 48
    {0x7F, 0xAE, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "IMT(IM29F004B)(+5.0V)"},       // 49
    {0x7F, 0xAF, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "IMT(IM29F004T)(+5.0V)"},       // 50
    {0x8C, 0x4F, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "EFST(F49L040A)(+3.0V)"},       // 51
    {0xC2, 0xB6, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV004B)(+3.3V)"},     // 52
    {0xC2, 0xB5, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV004T)(+3.3V)"},     // 53
    {0xC2, 0x4F, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV040)(+3.3V)"},      // 54
    {0xC2, 0xA4, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F040)(+5.0V)"},       // 55
    {0xC2, 0x46, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F004B)(+5.0V)"},      // 56
    {0xC2, 0xB9, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV400T)(+3.3V)"},     // 57
    {0xC2, 0xBA, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29LV400B)(+3.3V)"},     // 58
    {0xBF, 0xD7, kChipParallel, 512 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39LV/VF040)(+3.3V)"},    // 59
    {0xBF, 0xB7, kChipParallel, 512 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39SF040)(+5.0V)"},       // 60
    {0xBF, 0x87, kChipParallel, 512 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39VF040)(+3.3V)"},       // 61
    {0x20, 0xEF, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "ST(M29W400BB)(+3.3V)"},        // 62
    {0x9D, 0x3E, kChipParallel, 512 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "PMC(PM39LV040)(+3.3V)"},       // 63
    {0xDA, 0x46, kChipParallelPageWrite, 512 * KiB, 0, {0xFF, 0xFF, 0xFF}, "WINBOND(W29C040)(+5.0V)"},   // 64
    {0x37, 0x8C, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(A29002L)"},               // 65
    {0x37, 0x0D, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(A29002U)"},               // 66
    {0x1F, 0x07, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49F002(N))"},          // 67
    {0x1F, 0x08, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49F002(N)T)"},         // 68
    {0x8C, 0x00, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "EFST(F49B002UA)"},             // 69
    {0x1C, 0x92, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "EON(EN29F002/EN29F002NT)"},    // 70
    {0x1C, 0x97, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "EON(EN29F002/EN29F002NB)"},    // 71
    {0xAD, 0xB0, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "HYUNDAI(HY29F002T)"},          // 72
    {0x7F, 0xA1, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "IMT(IM29002T)"},               // 73
    {0x7F, 0xA2, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "IMT(IM29002B)"},               // 74
    {0x7F,
     0xAF,
     kChipParallel,
     256 * KiB,
     64 * KiB,
     {0xFF, 0xFF, 0xFF},
     "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"}, // 75
    {0x40,
     0x02,
     kChipParallel,
     256 * KiB,
     64 * KiB,
     {0xFF, 0xFF, 0xFF},
     "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"}, // 76
    {0x40,
     0xA2,
     kChipParallel,
     256 * KiB,
     64 * KiB,
     {0xFF, 0xFF, 0xFF},
     "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},                                                           // 77
    {0xC2, 0xB0, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F002T)"},             // 78
    {0xC2, 0x34, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F002B)"},             // 79
    {0x9D, 0x1D, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "PMC(PM29F002T)"},              // 80
    {0xBF, 0xB6, kChipParallel, 256 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39SF020)"},              // 81
    {0xBF, 0xD6, kChipParallel, 256 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39VF020)"},              // 82
    {0xDA, 0x0B, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "WIBOND(W49F002U)"},            // 83
    {0xDA, 0x45, kChipParallelPageWrite, 256 * KiB, 0, {0xFF, 0xFF, 0xFF}, "WINBOND(W29C020CP)"},        // 84
    {0xDA, 0xB5, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "WINBOND(W39L020)"},            // 85
    {0x01, 0x34, kChipParallel, 256 * KiB, 64 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29F002BB)"},             // 86
    {0x01, 0x6E, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29LV010)"},              // 87
    {0x01, 0x20, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29F010)/NEX(NX29F010)"}, // 88
    {0x01, 0xED, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29LV001BT)"},            // 89
    {0x01, 0x6D, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "AMD(AM29LV001BB)"},            // 90
    {0x9D, 0x1C, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "PMC(PM39LV010R)"},             // 91
    {0x37, 0xA1, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(A29001/290011)"},         // 92
    {0x37, 0x4C, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "AMIC(A29001/290011U)"},        // 93
    {0x1F, 0xD5, kChipParallelPageWrite, 128 * KiB, 0, {0xFF, 0xFF, 0xFF}, "ATMEL(AT29C010A)"},          // 94
    {0x1F, 0x05, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49F001N)"},            // 95
    {0x1F, 0x04, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49F001NT)"},           // 96
    {0x40,
     0x01,
     kChipParallel,
     128 * KiB,
     16 * KiB,
     {0xFF, 0xFF, 0xFF},
     "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"}, // 97
    {0x40,
     0xA1,
     kChipParallel,
     128 * KiB,
     16 * KiB,
     {0xFF, 0xFF, 0xFF},
     "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},                                                      // 98
    {0xC2, 0x18, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F001T)"},         // 99
    {0xC2, 0x19, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F001B)"},         // 100
    {0xBF, 0x01, kChipParallel, 128 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST27SF010)"},          // 101
    {0xBF, 0x07, kChipParallelPageWrite, 128 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST29EE010)"}, // 102
    {0xBF, 0xD5, kChipParallel, 128 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39VF010)"},          // 103
    {0xBF, 0xB5, kChipParallel, 128 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39SF010)"},          // 104
    {0x7F, 0xA0, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "IMT(IM29001T)"},           // 105
    {0x7F, 0xA3, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "IMT(IM29001B)"},           // 106
    {0xDA, 0xC1, kChipParallelPageWrite, 128 * KiB, 0, {0xFF, 0xFF, 0xFF}, "WINBOND(W29C011A)"},     // 107
    {0xDA, 0x06, kChipParallelPageWrite, 128 * KiB, 0, {0xFF, 0xFF, 0xFF}, "WINBOND(W29EE011P)"},    // 108
    {0xDA, 0xA1, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "WINBOND(W39F010)"},        // 109
    {0x20, 0x20, kChipParallel, 128 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "ST (M29F010B)"},           // 110
    {0x1F, 0x03, kChipParallel, 64 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "ATMEL(AT49F512)"},          // 111
    {0x1F, 0x5D, kChipParallelPageWrite, 64 * KiB, 0, {0xFF, 0xFF, 0xFF}, "ATMEL(AT29C512)"},        // 112
    {0x1F, 0x3D, kChipParallelPageWrite, 64 * KiB, 0, {0xFF, 0xFF, 0xFF}, "ATMEL(AT29LV512)"},       // 113
    {0xC2, 0x17, kChipParallel, 64 * KiB, 16 * KiB, {0xFF, 0xFF, 0xFF}, "MXIC(MX29F512T)"},          // 114
    {0xBF, 0x5D, kChipParallelPageWrite, 64 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST29EE512)"},  // 115
    {0xBF, 0xB4, kChipParallel, 64 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39SF512)"},           // 116
    {0xBF, 0xD4, kChipParallel, 64 * KiB, 4 * KiB, {0xFF, 0xFF, 0xFF}, "SST(SST39VF512)"},           // 117
    {0xDA,
     0xC8,
     kChipParallelPageWrite,
     64 * KiB,
     0,
     {0xFF, 0xFF, 0xFF},
     "WINBOND(W29C512A/W29EE512)"},                                                                 // 118
    {0xFF, 0xFF, kChipParallelPageWrite, 512 * KiB, 0, {0xFF, 0xFF, 0xFF}, "Unknown Flash Memory"}, // 119
}};

} // namespace ostrel
