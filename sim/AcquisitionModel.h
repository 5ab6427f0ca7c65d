// The acquisition side of a virtual MV2840: the sample clock (registers 3 to 7), the post-trigger
// count (25, 26), the trigger unit (8 to 16, 21 to 24, 30, 32) and the start sequence on
// registers 28 and 3. It keeps what the card holds and decodes it into what the card does.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

// The sample clock as the card runs it.
struct SampleClock {
    enum class Source {
        Fixed,    // one of the four fixed settings
        Divided,  // 25 MHz through a tap of the prescaler chain and the reload counter
        Unknown,  // a select code the card does not know: no clock
    };
    Source source = Source::Unknown;
    double rate = 0;            // samples per second of one converter; 0 without a clock
    bool interleaved = false;   // both converters sample one input alternately
    // The clock mode of register 7 is the one the select code needs: 6 for the fixed settings
    // (or 2 interleaved) and the divided clock above 100 kHz, 0xFF for the divided clock up to it.
    bool mode_matches = false;
    bool readout_bit = false;   // bit 0x40 of register 4, a read-out control bit
    int tap = 0;                // prescaler tap of the divided clock, 0..15
    std::uint32_t tap_factor = 0;
    std::uint32_t divisor = 0;  // N = 65537 - the loaded reload value

    double RecordRate() const { return interleaved ? 2 * rate : rate; }
};

// What one channel's comparator is set to detect, from its condition codes.
enum class Condition {
    Off,        // all codes 0: the comparator takes no part (the TV separator may)
    Rising,     // armed below A, fires when the input rises through B
    Falling,    // armed above A, fires when the input falls through B
    InWindow,   // fires when the input enters the window between A and B
    OutWindow,  // fires when the input leaves the window between A and B
    Net,        // follows the mains (channel 1 only)
    Glitch,     // pulse detection with the glitch unit (channel 1 only)
    Unknown,    // codes the card does not know
};

struct Comparator {
    Condition condition = Condition::Off;
    std::uint8_t a = 0;  // arming code of an edge, one bound of a window
    std::uint8_t b = 0;  // firing code of an edge, the other bound of a window
    std::uint8_t c = 0, d = 0;  // channel 1 only
    std::uint8_t codes[2] = {};  // the raw condition codes (channel 2 has one)

    // The code at which an edge fires.
    std::uint8_t Level() const { return b; }
    std::uint8_t WindowLow() const { return a < b ? a : b; }
    std::uint8_t WindowHigh() const { return a < b ? b : a; }
};

// The trigger unit as the card holds it.
struct TriggerConfig {
    enum class Source { None, Channel1, Channel2, Logic, ExternalOrTv, Pxi, Unknown };
    enum class Logic { None, And, Or, Xor };
    enum class External { None, DigitalRising, DigitalFalling, AnalogRising, AnalogFalling,
                          AnalogOutWindow, Tv, Unknown };
    enum class TvSync { None, Line, FieldOdd, FieldEven };

    std::uint8_t mode = 0;      // register 8
    std::uint8_t select = 0;    // register 9
    bool immediate = false;     // mode 3: the card triggers at once, whatever the source
    Source source = Source::None;
    Logic logic = Logic::None;  // the combination of the two channels for the logic source
    Comparator ch1, ch2;
    bool glitch_unit = false;   // register 16 holds the glitch set-up 0x8C
    std::uint8_t glitch = 0;    // register 16
    std::uint8_t tv_ext_code = 0;  // register 23
    External external = External::None;  // for the external/TV source
    int tv_channel = 0;         // 1 or 2 while the TV separator is selected
    TvSync tv_sync = TvSync::None;
    std::uint8_t pxi_enables = 0;  // register 30
    std::uint8_t pxi_slopes = 0;   // register 32
};

// The settings an acquisition was started with.
struct ArmedSettings {
    SampleClock clock;
    std::uint16_t post_trigger_count = 0;
    TriggerConfig trigger;
};

class AcquisitionModel {
public:
    // What a register write sets going, beyond the value it leaves.
    enum class Event {
        None,
        Started,          // the start sequence 28 := 0xAC, 3 := 0x7E, 3 := 0x20, 28 := 0xAE ended
        CounterReset,     // 3 := 0x04 then 0x00: the address counter back to 0
        CounterRun,       // 3 := 0x56, 0x46, 0x00, then 28 := 0xA1, 0xA3: the counter run starts
        ForceTrigger,     // 8 := 3
        StopAcquisition,  // any other write of register 28
    };

    // True for the registers this model keeps.
    static bool Owns(std::uint32_t reg);
    Event Write(std::uint32_t reg, std::uint8_t value);

    SampleClock Clock() const;
    std::uint16_t PostTriggerCount() const { return std::uint16_t(reg_[25] | reg_[26] << 8); }
    TriggerConfig Trigger() const;

    // The reload value the divider counts from; only the load strobe moves it.
    std::uint16_t LoadedReload() const { return loaded_reload_; }
    int DividerLoads() const { return loads_; }

    // Acquisitions started since power-up, and the settings of the last one.
    int ArmCount() const { return arms_; }
    bool Armed() const { return last_arm_.has_value(); }
    const std::optional<ArmedSettings>& LastArm() const { return last_arm_; }

    // The prescaler chain of the divided clock: the factor of each tap.
    static std::uint32_t TapFactor(int tap);

private:
    Event Strobe(std::uint8_t value);
    Event AcquisitionControl(std::uint8_t value);

    std::uint8_t reg_[33] = {};
    std::uint16_t loaded_reload_ = 0;  // the counter's reload at power-up
    int loads_ = 0;
    // Progress through the start sequence 28 := 0xAC, 3 := 0x7E, 3 := 0x20, 28 := 0xAE.
    int start_step_ = 0;
    // Progress through the counter run's 3 := 0x56, 0x46, 0x00, 28 := 0xA1, 0xA3.
    int run_step_ = 0;
    int arms_ = 0;
    std::optional<ArmedSettings> last_arm_;
};

}  // namespace sim
