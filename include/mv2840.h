/* mv2840.h: the C interface of the MV2840 digitizer library (module DLL.dll / libDLL.so).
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

/* ---- Acquisition and channel settings ------------------------------------------------------ */

/* ---- Trigger settings ---------------------------------------------------------------------- */

/* ---- Generators and auxiliary functions ---------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* MV2840_H */
