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

#if defined(_WIN32)
#define MV2840_API __declspec(dllexport)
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

/* ---- Trigger settings ---------------------------------------------------------------------- */

/* ---- Generators and auxiliary functions ---------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* MV2840_H */
