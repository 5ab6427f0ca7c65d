/* mv2840_sim.h: the control interface of the virtual MV2840, exported by the simulated variant of
 * the library (libDLLsim.so / DLLsim.dll) beside the functions of mv2840.h.
 *
 * The virtual card stands in for the kernel driver and the cards behind it. Set it up before
 * InitInstrument: the library's bring-up then finds, registers and reads the virtual cards as it
 * would real ones. Loading the library resets the virtual card to its defaults; SimReset does the
 * same at any time. Cards are numbered from 0 in the order the PCI scan reports them.
 *
 * Defaults: a driver of version 1100; one matching card; resources at BAR 0 (registers) and
 * BAR 4 (data ports), both memory ranges, no interrupt; a serial memory that answers and holds
 * a valid MV2840 (identification 0xAA 0x50, serial number 2840, calibrated 17 March 2004 at
 * 10:45, plausible calibration records); the access trace switched on; one microsecond of card
 * time per bus access. Functions taking a card number ignore a number with no card behind it.
 */
#ifndef MV2840_SIM_H
#define MV2840_SIM_H

#include <stdint.h>

#include "mv2840.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the defaults; the trace is cleared, no card is registered any more, and the port space
 * reads 0xFF throughout. */
MV2840_API void MV2840_CALL SimReset(void);

/* The kernel driver: present or not, and the version it reports. */
MV2840_API void MV2840_CALL SimSetDriverPresent(int32_t present);
MV2840_API void MV2840_CALL SimSetDriverVersion(uint32_t version);

/* The number of matching cards on the bus, 0 to 8. New cards get the default set-up. */
MV2840_API void MV2840_CALL SimSetCardCount(int32_t count);

/* Card faults. */
MV2840_API void MV2840_CALL SimSetRegistrationFails(int32_t card, int32_t fails);
#define SIM_RESOURCES_ALL 0  /* both memory ranges match their base address registers */
#define SIM_RESOURCES_SOME 1 /* only the register range matches; the data-port range matches none */
#define SIM_RESOURCES_NONE 2 /* neither range matches a base address register */
MV2840_API void MV2840_CALL SimSetResources(int32_t card, int32_t mode);
MV2840_API void MV2840_CALL SimSetInterruptResource(int32_t card, int32_t present);
/* A serial memory that does not answer leaves its data line floating high. */
MV2840_API void MV2840_CALL SimSetMemoryAnswers(int32_t card, int32_t answers);

/* The serial memory image (8192 bytes): write and read bytes of it. Bytes beyond the image are
 * ignored on write and read as 0xFF. */
MV2840_API void MV2840_CALL SimWriteMemory(int32_t card, uint32_t address, const uint8_t* data,
                                           uint32_t length);
MV2840_API void MV2840_CALL SimReadMemory(int32_t card, uint32_t address, uint8_t* data,
                                          uint32_t length);

/* What the driver holds: cards registered and device handles open right now. */
MV2840_API int32_t MV2840_CALL SimRegisteredCards(void);
MV2840_API int32_t MV2840_CALL SimOpenHandles(void);
/* The interrupt handle the driver hands out for a card's interrupt resource. */
MV2840_API uint32_t MV2840_CALL SimInterruptHandle(int32_t card);

/* The access trace: every access to a card's address spaces, in order. */
#define SIM_ACCESS_READ 0
#define SIM_ACCESS_WRITE 1
typedef struct SimAccess {
    int32_t card;
    int32_t kind;    /* SIM_ACCESS_READ or SIM_ACCESS_WRITE */
    int32_t space;   /* 0: registers, 4: data ports */
    uint32_t offset; /* the register number in space 0 */
    uint8_t value;   /* the value written, or the value returned */
} SimAccess;
MV2840_API void MV2840_CALL SimTraceEnable(int32_t on);
MV2840_API void MV2840_CALL SimTraceClear(void);
MV2840_API uint32_t MV2840_CALL SimTraceCount(void);
/* Copies entry i of the trace; returns 0 when there is no such entry. */
MV2840_API int32_t MV2840_CALL SimTraceGet(uint32_t index, SimAccess* entry);

/* The card's own time in nanoseconds since the reset, advanced by every bus access. */
MV2840_API uint64_t MV2840_CALL SimTimeNanoseconds(void);
MV2840_API void MV2840_CALL SimSetAccessTime(uint32_t nanoseconds);

/* The inputs. Each channel (1 or 2) of a card has a signal source, DC 0 V (an open input) by
 * default. A waveform: kind, amplitude (volts, peak), frequency (hertz), offset (volts; the
 * value of a DC source) and phase (degrees at card time 0). With p = frequency * t + phase / 360
 * and x = p - floor(p): DC = offset; sine = offset + amplitude * sin(2 pi p); square = offset +
 * amplitude while x < 0.5, offset - amplitude after; triangle = offset + amplitude *
 * (1 - 4 |x - 0.5|). Setting a waveform ends a replay; noise stays. Settings take effect at the
 * next start of an acquisition. */
#define SIM_SIGNAL_DC 0
#define SIM_SIGNAL_SINE 1
#define SIM_SIGNAL_SQUARE 2
#define SIM_SIGNAL_TRIANGLE 3
MV2840_API void MV2840_CALL SimSetSignal(int32_t card, int32_t channel, int32_t kind, double amplitude,
                                         double frequency, double offset, double phase);
/* Gaussian noise of the given RMS (volts, 0 for none) added to the channel's source, drawn from
 * the seed and the card time alone: the same seed gives the same samples. */
MV2840_API void MV2840_CALL SimSetNoise(int32_t card, int32_t channel, double rms, uint64_t seed);
/* Replays `count` voltages at `rate` samples per second from the present card time on, once
 * (0 V after the end) or looped; the array is copied. A count of 0 or a rate <= 0 gives 0 V. */
MV2840_API void MV2840_CALL SimSetReplay(int32_t card, int32_t channel, const double* volts, uint32_t count,
                                         double rate, int32_t loop);

/* The external trigger input: none, one rising or falling edge at a card time (nanoseconds
 * since the reset), or periodic: rising at time + k * period, falling half a period later. */
#define SIM_EXTERNAL_NONE 0
#define SIM_EXTERNAL_RISING 1
#define SIM_EXTERNAL_FALLING 2
#define SIM_EXTERNAL_PERIODIC 3
MV2840_API void MV2840_CALL SimSetExternalTrigger(int32_t card, int32_t kind, uint64_t time, uint64_t period);

/* The card's true calibration (what its analog path really does) for block 1 or 2 and range
 * index 1 to 12; by default it equals the records of the default serial memory. Writing the
 * memory changes only what is stored, this only what is true. The words are as stored: step in
 * hundredths, span in fiftieths. */
typedef struct SimCalibration {
    uint8_t gain_own, gain_cross;
    uint16_t zero, zero_path1, zero_path2, step, span;
} SimCalibration;
MV2840_API void MV2840_CALL SimSetTrueCalibration(int32_t card, int32_t block, int32_t range,
                                                  const SimCalibration* calibration);
MV2840_API int32_t MV2840_CALL SimGetTrueCalibration(int32_t card, int32_t block, int32_t range,
                                                     SimCalibration* calibration);

/* Faults: a card that never leaves busy; a card that has vanished from the bus (every read of
 * its spaces and its configuration returns 0xFF, writes are lost), at once or after a number of
 * further accesses to its spaces (-1: never). A trigger that never comes is a DC input. */
MV2840_API void MV2840_CALL SimSetStuckBusy(int32_t card, int32_t stuck);
MV2840_API void MV2840_CALL SimSetVanished(int32_t card, int32_t vanished);
MV2840_API void MV2840_CALL SimSetVanishAfter(int32_t card, int64_t accesses);

/* Protocol violations the card has counted since the reset or the last SimClearViolations:
 * all of them, or those of one kind. */
#define SIM_VIOLATION_SETUP 0      /* serial memory data changed with the rising clock, or a
                                      start or stop where none may be */
#define SIM_VIOLATION_CONTENTION 1 /* serial memory data line driven high against the memory */
#define SIM_VIOLATION_FIXED_BITS 2 /* register 0's fixed bits or register 1's always-set bit */
#define SIM_VIOLATION_FRAMING 3    /* a front-end DAC word of the wrong length */
#define SIM_VIOLATION_READOUT 4    /* a data port read while the ports are closed */
MV2840_API int32_t MV2840_CALL SimViolationCount(int32_t card);
MV2840_API int32_t MV2840_CALL SimViolationCountOf(int32_t card, int32_t kind);
MV2840_API void MV2840_CALL SimClearViolations(int32_t card);

/* The message box: in this variant every text shown is also kept, in order, since loading or the
 * last SimClearMessages. SimGetMessage copies text i (cut to size - 1 bytes, always terminated)
 * and returns its full length, or 0 when there is no such text. */
MV2840_API uint32_t MV2840_CALL SimMessageCount(void);
MV2840_API int32_t MV2840_CALL SimGetMessage(uint32_t index, char* text, uint32_t size);
MV2840_API void MV2840_CALL SimClearMessages(void);

/* The I/O port space that InPort and OutPort reach in this variant: 65536 bytes, every one 0xFF
 * until written. SimSetPort presets a port for InPort; SimGetPort shows what OutPort wrote. */
MV2840_API void MV2840_CALL SimSetPort(uint16_t port, uint8_t value);
MV2840_API uint8_t MV2840_CALL SimGetPort(uint16_t port);

#ifdef __cplusplus
}
#endif

#endif /* MV2840_SIM_H */
