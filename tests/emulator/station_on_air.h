// The station the emulator tests set in each protocol (PI C201, Pop Music, TP, TA, music, DI 13,
// AF 101.5 and 89.2, PS "KEM FM", RadioText "Radio KEM 101.5 FM", the clock set to 30 March
// 2025 22:30 local time at UTC+1), as a receiver must read it back.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "rds_readback.h"

namespace kem::test {

inline void expectTheStationOnAir(const Readback& got) {
    EXPECT_EQ(got.groupErrors, 0u);
    EXPECT_EQ(got.pi, 0xC201);
    EXPECT_EQ(got.pty, 10);
    EXPECT_EQ(got.tp, true);
    EXPECT_EQ(got.ta, true);
    EXPECT_EQ(got.ms, true);
    EXPECT_EQ(got.di, 0x01 | 0x04 | 0x08);
    EXPECT_EQ(got.afMHz, (std::vector<double>{101.5, 89.2}));
    ASSERT_EQ(got.ps.size(), 1u);
    EXPECT_EQ(got.ps[0].text, "KEM FM  ");
    EXPECT_EQ(got.radioText, "Radio KEM 101.5 FM");
    // The clock's first minute edge after the setting: 21:31 UTC, offset +1 h.
    ASSERT_GE(got.clocks.size(), 2u);
    EXPECT_EQ(got.clocks[1].mjd, 60764u);
    EXPECT_EQ(got.clocks[1].hour, 21u);
    EXPECT_EQ(got.clocks[1].minute, 31u);
    EXPECT_EQ(got.clocks[1].offsetHalfHours, 2);
}

}  // namespace kem::test
