/* mv2840.h: the C interface of the MV2840 digitizer library (module DLL.dll / libmv2840.so).
 *
 * Every function is exported undecorated with the standard-call convention on 32-bit Windows
 * (the C convention elsewhere). A status result is one of the MV_ST_ codes below, or the sum of
 * two of them where a function says so. No function raises an error to the caller, and none
 * checks a pointer: the caller passes valid memory of the stated size.
 *
 * After ExitInstrument the engine is gone: every status function then returns
 * MV_ST_NOT_INITIALISED, every other function returns 0, and nothing is written through the
 * caller's pointers. An internal fault that would otherwise escape (it should never happen)
 * makes a status function return MV_ST_INVALID_VALUE (InitInstrument MV_ST_INIT_FAILED) and any
 * other function 0.
 */
#ifndef MV2840_H
#define MV2840_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define MV2840_CALL __stdcall
#else
#define MV2840_CALL
#endif

/* On Windows a caller imports the functions; only the library's own build, which defines
 * MV2840_BUILDING_LIBRARY, exports them. */
#if defined(_WIN32) && defined(MV2840_BUILDING_LIBRARY)
#define MV2840_API __declspec(dllexport)
#elif defined(_WIN32)
#define MV2840_API __declspec(dllimport)
#elif defined(__GNUC__)
#define MV2840_API __attribute__((visibility("default")))
#else
#define MV2840_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define MV_ST_OK 0
#define MV_ST_INIT_FAILED 1
#define MV_ST_NOT_INITIALISED 2
#define MV_ST_NOT_AVAILABLE 4
#define MV_ST_NO_GENERATOR 8
#define MV_ST_INVALID_CHANNEL 16
#define MV_ST_INVALID_VALUE 32

/* Finds, opens and identifies the card and loads its calibration. Returns MV_ST_OK, at once once
 * it has succeeded; MV_ST_INIT_FAILED when there is no driver (a message box says so), no card,
 * or a card whose serial memory does not identify it. A failed call may be repeated. The address
 * is stored in the engine for hosts that inspect it; the card is found on the PCI bus. */
MV2840_API uint16_t MV2840_CALL InitInstrument(uint16_t address);

/* Releases the card and the engine. Afterwards the library can only be unloaded. */
MV2840_API uint16_t MV2840_CALL ExitInstrument(void);

/* The date of the card's last calibration as day * 16777216 + month * 65536 + year, read from the
 * card at every call; 1 January 1980 (16844732) without a card or with an invalid date. */
MV2840_API uint16_t MV2840_CALL GetCalibrationDate(uint32_t* date);

/* The serial number the bring-up read from the card; 0 before a bring-up has reached a card. */
MV2840_API uint16_t MV2840_CALL GetSerialNumber(uint32_t* serial);

/* ---- Measuring and read-out ---------------------------------------------------------------- */

/* The record: the last one transferred from the card, both channels, as 16-bit samples (the
 * converter's 8-bit code in the high byte, 0x8000 mid-scale) or as volts, (sample - 32767) times
 * the channel's sensitivity / 32768, so that 0x8000 gives +1 count and 0 gives -32767 counts.
 * The read-out functions deliver indices 0 to GetRecordLength() - 1 (nothing for a length of
 * 0); the caller's arrays hold that many elements. A channel that the measure mode does not
 * read keeps its earlier record. Before the first transfer every sample is 0x8000.
 *
 * Long records: the card's memory holds 65536 samples and one read-out takes at most 65520 of
 * them. A record length above 65520 reads the first 65520 samples (and one more); the indices
 * beyond keep what they held, which is 0x8000 unless an earlier record reached them.
 *
 * A card that stops answering (it reads all ones, or stays busy long after a forced trigger or
 * a positioning of its address counter) ends the measurement: StartMeasurement, ADC_GetData and
 * ADC_GetDataVolt then return MV_ST_NOT_AVAILABLE and no new record is delivered (a channel read
 * before the card went keeps its new samples). */

/* Measures one record: arms the card (applying automatic range steps and any changed setting),
 * waits for the trigger, forcing one once the trigger time-out has passed, and transfers the
 * record. MV_ST_OK when the record is in; MV_ST_NOT_INITIALISED before a successful
 * InitInstrument (nothing happens); MV_ST_NOT_AVAILABLE when the card stopped answering. With
 * the time-out switched off it waits for the trigger without limit. Afterwards the volts of
 * GetMeasurement follow the channels' present sensitivities. While it arms, the calling thread's
 * pending window messages are processed: do not call the library from a message handler. */
MV2840_API uint16_t MV2840_CALL StartMeasurement(void);

/* The record in volts, with the sensitivities of the last StartMeasurement (or SetSensitivity).
 * Always MV_ST_OK; reads no card. */
MV2840_API uint16_t MV2840_CALL GetMeasurement(double* ch1, double* ch2);

/* One sample of each channel in volts. MV_ST_INVALID_VALUE, writing nothing, for an index outside
 * 0 to GetRecordLength() - 1. */
MV2840_API uint16_t MV2840_CALL GetOneMeasurement(int32_t index, double* ch1, double* ch2);

/* The record as raw samples. Always MV_ST_OK; reads no card. */
MV2840_API uint16_t MV2840_CALL GetMeasurementRaw(uint16_t* ch1, uint16_t* ch2);

/* One raw sample of each channel. MV_ST_INVALID_VALUE, writing nothing, for an index outside 0 to
 * GetRecordLength() - 1. */
MV2840_API uint16_t MV2840_CALL GetOneMeasurementRaw(int32_t index, uint16_t* ch1, uint16_t* ch2);

/* The polled interface: ADC_Start programs the card and starts an acquisition without waiting
 * (MV_ST_NOT_INITIALISED before InitInstrument). Poll ADC_Ready (1 when the acquisition has
 * finished) or ADC_Triggered (the trigger bits of the source: 0, 2, 4 or 6), then read the record
 * with ADC_GetData or ADC_GetDataVolt, which transfer it from the card whether or not it has
 * finished. Without a card brought up, ADC_Ready reports 1, ADC_Triggered 0, and the two read-out
 * functions deliver the record arrays as they are. ADC_GetDataVolt converts with the factors of
 * the last StartMeasurement or SetSensitivity, even when ADC_Start stepped a range. */
MV2840_API uint16_t MV2840_CALL ADC_Start(void);
/* 1 from ADC_Start until ADC_GetData, ADC_GetDataVolt or ADC_Abort, else 0. */
MV2840_API uint16_t MV2840_CALL ADC_Running(void);
/* Lowers the running flag only: the card finishes, or keeps waiting, on its own. */
MV2840_API uint16_t MV2840_CALL ADC_Abort(void);
MV2840_API uint16_t MV2840_CALL ADC_Triggered(void);
MV2840_API uint16_t MV2840_CALL ADC_Ready(void);
/* MV_ST_OK with the record copied; MV_ST_NOT_AVAILABLE, copying nothing, when the card stopped
 * answering. */
MV2840_API uint16_t MV2840_CALL ADC_GetData(uint16_t* ch1, uint16_t* ch2);
MV2840_API uint16_t MV2840_CALL ADC_GetDataVolt(double* ch1, double* ch2);

/* ---- Acquisition and channel settings ------------------------------------------------------ */

/* None of these looks at whether InitInstrument has succeeded: before it they work on the
 * defaults (0.8 V, AC coupling, 25 MHz, 512 samples with 256 after the trigger, both channels in
 * chop mode, automatic ranging off) without a card. A refused request changes nothing (except
 * SetExternalClock), and an out argument is written only on MV_ST_OK (except GetExternalClock).
 * Channels are MV_CHANNEL_1 and MV_CHANNEL_2; any other number gives MV_ST_INVALID_CHANNEL, which
 * is checked before the value. */
#define MV_CHANNEL_1 1
#define MV_CHANNEL_2 2

/* Switches: automatic ranging, external clock. Any other value is MV_ST_INVALID_VALUE. */
#define MV_OFF 0
#define MV_ON 1

/* Measure modes: which channels a measurement records. */
#define MV_MODE_NONE 0
#define MV_MODE_CH1 1 /* channel 1 only; above 50 MHz both converters sample it alternately */
#define MV_MODE_CH2 2
#define MV_MODE_CHOP 3 /* both channels */
#define MV_MODE_XY 4   /* both channels, for an X-Y display */

/* Couplings. */
#define MV_COUPLING_AC 0
#define MV_COUPLING_DC 1

/* The longest record SetRecordLength accepts (the sample memory holds 65520 of them per channel:
 * GetMaxRecordLength), and the number of entries of the two lists below. */
#define MV_MAX_RECORD_REQUEST 132000
#define MV_LIST_ENTRIES 20

/* The measure mode: one of MV_MODE_. GetMeasureMode gives MV_ST_INVALID_VALUE, writing nothing,
 * should the engine hold a mode without a code; SetMeasureMode refuses a code above 4 with
 * MV_ST_INVALID_VALUE. */
MV2840_API uint16_t MV2840_CALL GetMeasureMode(uint8_t* mode);
MV2840_API uint16_t MV2840_CALL SetMeasureMode(uint8_t mode);

/* Resolution in bits. The card offers 8 bits only: SetResolution(8) gives MV_ST_OK, any other
 * value MV_ST_INVALID_VALUE. */
MV2840_API uint16_t MV2840_CALL GetResolution(uint8_t* resolution);
MV2840_API uint16_t MV2840_CALL SetResolution(uint8_t resolution);
/* Fills MV_LIST_ENTRIES doubles: the resolutions offered (8.0), then zeros. */
MV2840_API uint16_t MV2840_CALL GetAvailableResolutions(double* resolutions);

/* Samples per record, and how many of them follow the trigger (the rest precede it).
 * SetRecordLength refuses a length above MV_MAX_RECORD_REQUEST or below the post-trigger samples;
 * SetPostSamples refuses a count above the record length; both with MV_ST_INVALID_VALUE. To
 * shorten a record below its post-trigger count, set the post-trigger samples first.
 * GetMaxRecordLength is what the sample memory holds: 65520. */
MV2840_API int32_t MV2840_CALL GetRecordLength(void);
MV2840_API uint16_t MV2840_CALL SetRecordLength(uint32_t length);
MV2840_API int32_t MV2840_CALL GetPostSamples(void);
MV2840_API uint16_t MV2840_CALL SetPostSamples(uint32_t samples);
MV2840_API int32_t MV2840_CALL GetMaxRecordLength(void);

/* Sample frequency in hertz, rounded to the nearest integer. SetSampleFrequency asks for any
 * frequency and writes back the one the clock makes: 50, 25, 10 or 5 MHz; below 5 MHz, 5 MHz / N
 * for a whole N from 2 to 16384 down to about 305 Hz (requests between 10/3 and 5 MHz take 5 MHz
 * itself) and slower divisions of the clock below that; above 50 MHz, once a bring-up has
 * reached a card, 100 MHz with channel 1 sampled by both converters. A request of 0 changes
 * nothing and writes back the present frequency. It always gives MV_ST_OK.
 * GetMaxSampleFrequency: 50 MHz until a bring-up has reached a card, 100 MHz from then on. */
MV2840_API int32_t MV2840_CALL GetSampleFrequency(void);
MV2840_API uint16_t MV2840_CALL SetSampleFrequency(uint32_t* frequency);
MV2840_API int32_t MV2840_CALL GetMaxSampleFrequency(void);

/* The external clock (MV_OFF, MV_ON), offered only by instrument type 18 with a clock of at
 * least 50 MHz, which this card is not: GetExternalClock then writes MV_OFF and gives
 * MV_ST_NOT_AVAILABLE. SetExternalClock switches the external clock off on every refusal
 * (MV_ST_NOT_AVAILABLE, or MV_ST_INVALID_VALUE for a value other than MV_OFF and MV_ON). */
MV2840_API uint16_t MV2840_CALL GetExternalClock(uint16_t* on);
MV2840_API uint16_t MV2840_CALL SetExternalClock(uint16_t on);

/* Sensitivity: the full scale of the channel's input range, in volts. SetSensitivity selects the
 * nearest of the ranges (a tie goes to the more sensitive one, values beyond the ends take the
 * ends) and writes its full scale back: 0.5 gives 0.4. Levels and hysteresis of the trigger are
 * kept as fractions of the full scale, so in volts they follow the range. */
MV2840_API uint16_t MV2840_CALL GetSensitivity(uint8_t channel, double* sensitivity);
MV2840_API uint16_t MV2840_CALL SetSensitivity(uint8_t channel, double* sensitivity);
/* Fills MV_LIST_ENTRIES doubles: the ten ranges from the least sensitive (80 V) to the most
 * sensitive (0.1 V), then zeros. */
MV2840_API uint16_t MV2840_CALL GetAvailableSensitivities(double* sensitivities);

/* Automatic ranging (MV_OFF, MV_ON): after each measurement the range steps up or down by one
 * when the record clips or uses too little of the range. SetAutoRanging reports both faults at
 * once: MV_ST_INVALID_CHANNEL + MV_ST_INVALID_VALUE (48) for a bad channel and a bad value. */
MV2840_API uint16_t MV2840_CALL GetAutoRanging(uint8_t channel, uint8_t* on);
MV2840_API uint16_t MV2840_CALL SetAutoRanging(uint8_t channel, uint8_t on);

/* Coupling: MV_COUPLING_AC or MV_COUPLING_DC. */
MV2840_API uint16_t MV2840_CALL GetCoupling(uint8_t channel, uint8_t* coupling);
MV2840_API uint16_t MV2840_CALL SetCoupling(uint8_t channel, uint8_t coupling);

/* The DC level (input offset) in volts. GetDCLevelStatus returns, in 32 bits, MV_ST_OK when the
 * level is adjustable (it is on this card) and MV_ST_NOT_AVAILABLE when not; the other two give
 * MV_ST_NOT_AVAILABLE first, then check the channel. SetDcLevel refuses, with MV_ST_INVALID_VALUE,
 * a level beyond twice the sensitivity either way (compared exactly with the 80-bit full scale,
 * so at 0.8 V the double 1.6, a hair above 1.6, is refused) or not a number; an accepted level is
 * then kept within the range's own limit (twice its full scale), also when the range changes. */
MV2840_API uint32_t MV2840_CALL GetDCLevelStatus(void);
MV2840_API uint16_t MV2840_CALL GetDcLevel(uint8_t channel, double* level);
MV2840_API uint16_t MV2840_CALL SetDcLevel(uint8_t channel, double level);

/* ---- Trigger settings ---------------------------------------------------------------------- */

/* None of these looks at whether InitInstrument has succeeded. A refused request changes
 * nothing, and an out argument is written only on MV_ST_OK. */

/* Trigger sources, and what they need of the instrument (MV_ST_NOT_AVAILABLE without it). This
 * card offers every source but MV_TRIG_ANALOG_EXTERNAL. */
#define MV_TRIG_CH1 0
#define MV_TRIG_CH2 1
#define MV_TRIG_EXTERNAL 2        /* an external trigger input */
#define MV_TRIG_AND 3             /* channel 1 and channel 2 */
#define MV_TRIG_OR 4              /* channel 1 or channel 2 */
#define MV_TRIG_NONE 5            /* no trigger: the time-out ends the wait */
#define MV_TRIG_PXI 6             /* the PXI trigger lines */
#define MV_TRIG_XOR 7             /* channel 1 or channel 2, not both */
#define MV_TRIG_ANALOG_EXTERNAL 8 /* an analog external input */

/* Trigger modes (kinds); the window and TV modes need the instrument to offer them (this card
 * does), MV_ST_NOT_AVAILABLE otherwise. */
#define MV_TRIGMODE_RISING 0
#define MV_TRIGMODE_FALLING 1
#define MV_TRIGMODE_IN_WINDOW 2
#define MV_TRIGMODE_OUT_WINDOW 3
#define MV_TRIGMODE_TV_LINE 4
#define MV_TRIGMODE_TV_FIELD_ODD 5
#define MV_TRIGMODE_TV_FIELD_EVEN 6

/* The time-out value that waits for the trigger without limit. */
#define MV_NO_TIMEOUT 0xFFFFFFFFu

/* The trigger source, one of MV_TRIG_. SetTriggerSource first shows a message box, for every
 * code and before any check, and returns when it has been closed: "DLL-> SetTriggerSource( ltsCh1
 * )" for MV_TRIG_CH1, "... ( ltsCh2 )" for MV_TRIG_CH2, "... ( ?????? )" for all others. Then a
 * code above 8 gives MV_ST_INVALID_VALUE and a source the instrument lacks MV_ST_NOT_AVAILABLE.
 * GetTriggerSource gives MV_ST_INVALID_VALUE should the engine hold a source without a code. */
MV2840_API uint16_t MV2840_CALL GetTriggerSource(uint8_t* source);
MV2840_API uint16_t MV2840_CALL SetTriggerSource(uint8_t source);

/* The trigger mode, one of MV_TRIGMODE_: a code above 6 gives MV_ST_INVALID_VALUE, a mode the
 * instrument lacks MV_ST_NOT_AVAILABLE. GetTriggerMode gives MV_ST_INVALID_VALUE should the
 * engine hold a kind without a code. */
MV2840_API uint16_t MV2840_CALL GetTriggerMode(uint8_t* mode);
MV2840_API uint16_t MV2840_CALL SetTriggerMode(uint8_t mode);

/* The channel's trigger level in volts, kept in 256 steps of S / 128 about 0 V, S being the
 * channel's sensitivity: from -127/128 S to +S. SetTriggerLevel accepts -S to +S (compared
 * exactly with the 80-bit full scale, so at 0.8 V the double 0.8, a hair above it, is refused;
 * a level that is not a number is refused too) and stores the nearest step (halves to the even
 * step), the top step for +S. */
MV2840_API uint16_t MV2840_CALL GetTriggerLevel(uint8_t channel, double* level);
MV2840_API uint16_t MV2840_CALL SetTriggerLevel(uint8_t channel, double level);

/* The channel's trigger hysteresis in volts, 0 to 255/128 S in steps of S / 128, stored as the
 * nearest step (below 0 as 0, beyond the top as the top). SetTriggerHys refuses with
 * MV_ST_INVALID_VALUE a hysteresis that takes the level below -S in MV_TRIGMODE_RISING, above +S
 * in MV_TRIGMODE_FALLING, below -S while negative in the window modes, and every hysteresis in the
 * TV modes. A hysteresis that is not a number is stored as 0. */
MV2840_API uint16_t MV2840_CALL GetTriggerHys(uint8_t channel, double* hysteresis);
MV2840_API uint16_t MV2840_CALL SetTriggerHys(uint8_t channel, double hysteresis);

/* The PXI trigger lines: a byte of slopes and a byte of enables, passed to the card unchanged
 * (it uses them with MV_TRIG_PXI). Every value is accepted. */
MV2840_API uint16_t MV2840_CALL GetPXITriggerSlopes(uint8_t* slopes);
MV2840_API uint16_t MV2840_CALL SetPXITriggerSlopes(uint8_t slopes);
MV2840_API uint16_t MV2840_CALL GetPXITriggerEnables(uint8_t* enables);
MV2840_API uint16_t MV2840_CALL SetPXITriggerEnables(uint8_t enables);

/* The trigger time-out in milliseconds, after which a measurement triggers by itself; 0 triggers
 * at once, MV_NO_TIMEOUT waits without limit. Every value is accepted; time-outs of 100 s or more
 * never end the wait. */
MV2840_API uint32_t MV2840_CALL GetTriggerTimeOut(void);
MV2840_API uint16_t MV2840_CALL SetTriggerTimeOut(uint32_t milliseconds);

/* ---- Generators and auxiliary functions ---------------------------------------------------- */

/* None of these looks at whether InitInstrument has succeeded. The generator settings are checked
 * and kept by the library; this card has no generator to send them to. Without the generator
 * every function of it gives MV_ST_NO_GENERATOR and writes nothing; a refused setting changes
 * nothing. A card identified as an MV2840 has neither generator; a card whose serial memory does
 * not identify it (its bring-up fails) is taken to have a function generator. */

/* Function-generator limits and waveform lengths. */
#define MV_FUNCGEN_MIN_FREQUENCY 0.001   /* hertz */
#define MV_FUNCGEN_MAX_FREQUENCY 2000000 /* hertz */
#define MV_FUNCGEN_SIGNAL_TYPES 6        /* signal types 0 to 5; 2 is the square wave */
#define MV_FUNCGEN_MEMORY 32760          /* waveform entries the memory holds */
#define MV_WAVEFORM_1K 1024
#define MV_WAVEFORM_64K 65535
#define MV_WAVEFORM_128K 131072

/* The byte InPort returns from a port the process may not reach. */
#define MV_PORT_NO_ACCESS 0xFF

/* The square-wave generator: MV_ST_OK when present, else MV_ST_NO_GENERATOR (this card).
 * SetSquareWaveGenFrequency sets the function generator up for a square wave of that frequency
 * in hertz and writes back the frequency kept; GetSquareWaveGenFrequency returns that frequency,
 * 0 before any was set. */
MV2840_API uint16_t MV2840_CALL GetSquareWaveGenStatus(void);
MV2840_API int32_t MV2840_CALL GetSquareWaveGenFrequency(void);
MV2840_API uint16_t MV2840_CALL SetSquareWaveGenFrequency(uint32_t* frequency);

/* The function generator: MV_ST_OK when present, else MV_ST_NO_GENERATOR. */
MV2840_API uint16_t MV2840_CALL GetFunctionGenStatus(void);
/* The largest amplitude and DC offset magnitude, in volts: 12. */
MV2840_API uint16_t MV2840_CALL GetFuncGenMaxAmplitude(double* amplitude);
/* Frequency in hertz, MV_FUNCGEN_MIN_FREQUENCY to MV_FUNCGEN_MAX_FREQUENCY; written back. */
MV2840_API uint16_t MV2840_CALL GetFuncGenFrequency(double* frequency);
MV2840_API uint16_t MV2840_CALL SetFuncGenFrequency(double* frequency);
/* Amplitude in volts, with its sign, magnitude up to the maximum amplitude. */
MV2840_API uint16_t MV2840_CALL GetFuncGenAmplitude(double* amplitude);
MV2840_API uint16_t MV2840_CALL SetFuncGenAmplitude(double amplitude);
/* Signal type, 0 to MV_FUNCGEN_SIGNAL_TYPES - 1. */
MV2840_API uint16_t MV2840_CALL GetFuncGenSignalType(uint16_t* type);
MV2840_API uint16_t MV2840_CALL SetFuncGenSignalType(uint16_t type);
/* DC offset in volts, magnitude up to the maximum amplitude. */
MV2840_API uint16_t MV2840_CALL GetFuncGenDCOffset(double* offset);
MV2840_API uint16_t MV2840_CALL SetFuncGenDCOffset(double offset);
/* Symmetry in percent, 0 to 100. */
MV2840_API uint16_t MV2840_CALL GetFuncGenSymmetry(double* symmetry);
MV2840_API uint16_t MV2840_CALL SetFuncGenSymmetry(double symmetry);
/* Output switch: MV_OFF or MV_ON. */
MV2840_API uint16_t MV2840_CALL GetFuncGenOutputOn(uint16_t* on);
MV2840_API uint16_t MV2840_CALL SetFuncGenOutputOn(uint16_t on);
/* Loads a waveform of `length` 16-bit samples. Only MV_WAVEFORM_1K, MV_WAVEFORM_64K and
 * MV_WAVEFORM_128K are lengths (others: MV_ST_INVALID_VALUE, nothing shown), and only the first
 * fits the memory: the two longer ones show "not enough memory allocated" in a message box,
 * return when it is closed, keep the waveform loaded before, and give MV_ST_INVALID_VALUE. */
MV2840_API uint16_t MV2840_CALL FillFuncGenMemory(int32_t length, const uint16_t* data);
/* Burst mode of the function generator: offered by instrument type 18 only (MV_ST_OK), so
 * MV_ST_NOT_AVAILABLE here. The argument is not used. */
MV2840_API uint16_t MV2840_CALL FuncGenBurst(int32_t unused);

/* Functions this card does not support: each gives MV_ST_NOT_AVAILABLE, does nothing, and neither
 * reads nor writes through its arguments. */
MV2840_API uint16_t MV2840_CALL SetDigitalOutputs(int32_t unused);
MV2840_API uint16_t MV2840_CALL GetDigitalOutputs(int32_t unused);
MV2840_API uint16_t MV2840_CALL GetDigitalInputValues(int32_t unused);
MV2840_API uint16_t MV2840_CALL GetOneDigitalValue(int32_t unused1, int32_t unused2);
MV2840_API uint16_t MV2840_CALL GetActiveKiv(int32_t unused);
MV2840_API uint16_t MV2840_CALL SetActiveKiv(int32_t unused);
MV2840_API uint16_t MV2840_CALL SetDACTarn(int32_t unused1, int32_t unused2, int32_t unused3,
                                           int32_t unused4);
MV2840_API uint16_t MV2840_CALL SetMotorOn(int32_t unused1, int32_t unused2);

/* A byte of the processor's I/O ports, 0 to 65535. The process must have been granted the ports
 * (on Linux: read and write access to /dev/port, which takes CAP_SYS_RAWIO); without that InPort
 * returns MV_PORT_NO_ACCESS and OutPort writes nothing, and neither fails otherwise. The
 * simulated variant reaches a port space of the virtual card instead, never the machine's. */
MV2840_API uint8_t MV2840_CALL InPort(uint16_t port);
MV2840_API void MV2840_CALL OutPort(uint16_t port, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* MV2840_H */
