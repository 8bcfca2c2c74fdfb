// The handshake arithmetic against answers worked out by hand from the rules: seed words
// (0 counts as 1), challenge bytes unmasked into four selectors, one operation each.
#include <gtest/gtest.h>

#include "payload/handshake.h"

namespace {

TEST(HandshakeResponse, MatchesHandWorkedAnswers) {
    // Challenge 0x51, 0xE7 unmask (0x5A, 0xC6) to 0x0B, 0x21: selectors 0, 11, 2, 1
    // (add, divide, multiply, subtract). Words 1 2 3 4 5: w1 = 1+2 = 3, w2 = 3/3 = 1,
    // w3 = 1*4 = 4, w4 = 4-5 = 0xFFFF; masked with 0x3D, 0x97: 0xC2, 0x68.
    EXPECT_EQ(ostrel::HandshakeResponse({0, 2, 3, 4, 5, 6}, 0x51, 0xE7), 0xC268);
    // All-zero seeds are all ones; selectors from 0x5A ^ 0x5A = 0 and 0xC6 ^ 0xC6 = 0 all add:
    // 1+1 = 2, 2+1 = 3, 3+1 = 4, 4+1 = 5; 0x0005 masked gives 0x3D, 0x92.
    EXPECT_EQ(ostrel::HandshakeResponse({0, 0, 0, 0, 0, 0}, 0x5A, 0xC6), 0x3D92);
    // A zero result becomes 1. Challenge 0x4B, 0xD7 unmask to 0x11, 0x11: four subtractions.
    // 2-2 = 0 -> 1, 1-2 wraps to 0xFFFF, 0xFFFF-2 = 0xFFFD, 0xFFFD-2 = 0xFFFB; masked: 0xC2, 0x6C.
    EXPECT_EQ(ostrel::HandshakeResponse({2, 2, 2, 2, 2, 2}, 0x4B, 0xD7), 0xC26C);
    // Operand order: challenge 0x6B, 0xF4 unmask to 0x31, 0x32 (divide, subtract, divide,
    // multiply). Words 100 7 2 3 5: 100/7 = 14, 14-2 = 12, 12/3 = 4, 4*5 = 0x0014; masked:
    // 0x3D, 0x83. Either operation with its operands the other way round gives another answer.
    EXPECT_EQ(ostrel::HandshakeResponse({100, 7, 2, 3, 5, 9}, 0x6B, 0xF4), 0x3D83);
}

} // namespace
