// A virtual card driven by register and data-port accesses alone, each taking a microsecond of
// card time, with the front-end bus, the clock, the trigger and the read-out programmed the
// way the register descriptions put them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/CardRegisters.h"
#include "sim/VirtualCard.h"

class CardUnderTest {
public:
    static constexpr std::uint64_t kAccess = 1000;

    std::uint64_t clock = 0;
    std::uint64_t access = kAccess;  // card time per access: longer ones fast-forward slow rates
    sim::VirtualCard card{0, clock};

    void W(std::uint8_t reg, std::uint8_t value) {
        card.Write(mv2840::kRegisterSpace, reg, value);
        clock += access;
    }
    std::uint8_t R(std::uint8_t reg) {
        const std::uint8_t v = card.Read(mv2840::kRegisterSpace, reg);
        clock += access;
        return v;
    }
    std::uint8_t Port(std::uint8_t port) {
        const std::uint8_t v = card.Read(mv2840::kDataSpace, mv2840::DataPortOffset(port));
        clock += access;
        return v;
    }

    // The three-wire front-end bus: an 11-bit DAC word, a relay byte.
    void DacWord(int ch, int address, int value) {
        const std::uint8_t select = ch == 1 ? 0x02 : 0x10;
        W(1, 0);
        W(0, std::uint8_t(0x76 & ~select));
        const int word = address << 8 | value;
        std::uint8_t d = 0;
        for (int bit = 10; bit >= 0; --bit) {
            d = (word >> bit) & 1 ? 0x10 : 0;
            W(1, d);
            W(1, std::uint8_t(d | 0x20));
        }
        W(1, d);
        W(0, 0x76);
    }
    void RelayByte(int ch, std::uint8_t bits) {
        W(0, 0x76);
        for (int bit = 7; bit >= 0; --bit) {
            const std::uint8_t d = (bits >> bit) & 1 ? 0x10 : 0;
            W(1, d);
            W(1, std::uint8_t(d | 0x20));
        }
        W(0, ch == 1 ? 0x77 : 0x7E);
        W(0, 0x76);
    }
    // A whole front end: relays, n whole offset steps, the fine value and the gain trim.
    void FrontEnd(int ch, std::uint8_t relays, int steps, int fine, int gain) {
        DacWord(ch, 5, 255 - (steps + 1));
        DacWord(ch, 1, steps - 1);
        DacWord(ch, 4, 255 - fine);
        DacWord(ch, 0, gain);
        DacWord(ch, 2, 255 - gain);
        RelayByte(ch, relays);
    }

    // Fixed clock: select 0x0F..0x12, mode 6 or 2 (interleaved).
    void FixedClock(std::uint8_t select, std::uint8_t mode) {
        W(7, mode);
        W(4, select);
    }
    // Divided clock of 25 MHz / tap factor / n.
    void DividedClock(int tap, std::uint32_t n, bool low_rate) {
        const std::uint32_t m = 65537 - n;
        W(4, std::uint8_t((low_rate ? 0x30 : 0x20) + tap));
        W(5, std::uint8_t(m));
        W(6, std::uint8_t(m >> 8));
        W(3, 1);
        W(3, 0);
        W(7, low_rate ? 0xFF : 6);
    }
    void PostCount(std::uint16_t n) {
        W(25, std::uint8_t(n));
        W(26, std::uint8_t(n >> 8));
    }
    // Returns the card time of the write that starts the acquisition.
    std::uint64_t Start() {
        W(28, 0xAC);
        W(3, 0x7E);
        W(3, 0x20);
        const std::uint64_t t0 = clock;
        W(28, 0xAE);
        return t0;
    }
    bool Busy() { return (R(mv2840::kRegStatus) & mv2840::kStatusBusy) != 0; }
    // Polls until the card is not busy; false when it stays busy for `polls` reads.
    bool WaitReady(long polls = 10000000) {
        for (long i = 0; i < polls; ++i)
            if (!Busy()) return true;
        return false;
    }
    std::uint16_t EndAddress() { return std::uint16_t(R(35) << 8 | R(36)); }

    // Positions the address counter: back to 0, or a counter run of n + 2 periods at 50 MHz.
    void CounterTo(std::uint16_t a) {
        if (a == 0) {
            W(3, 0x04);
            W(3, 0x00);
            return;
        }
        W(28, 0x01);
        PostCount(a <= 2 ? 1 : std::uint16_t(a - 2));
        FixedClock(0x0F, card.Acquisition().Clock().interleaved ? 2 : 6);
        W(8, 3);
        W(3, 0x56);
        W(3, 0x46);
        W(3, 0x00);
        W(28, 0xA1);
        W(28, 0xA3);
        WaitReady();
    }
    // `count` samples of a data port from address `start`.
    std::vector<std::uint8_t> ReadOut(std::uint8_t port, std::uint16_t start, int count) {
        W(28, 0x01);
        CounterTo(start);
        W(4, std::uint8_t(card.LastWritten(4) | 0x40));
        W(27, 1);
        W(28, 0x47);
        std::vector<std::uint8_t> out;
        for (int i = 0; i < count; ++i) out.push_back(Port(port));
        W(28, 0x01);
        W(27, 0);
        return out;
    }
};
