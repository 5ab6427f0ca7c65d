"""The C signatures of the library's exported functions, as ctypes types.

Every function of mv2840.h (the 84 functions of both variants) and of mv2840_sim.h (the virtual
card's control interface, simulated variant only). A status result is 16 bits wide, except that
of GetDCLevelStatus, which is 32.
"""
import ctypes
from ctypes import POINTER, c_char_p, c_double, c_int32, c_int64, c_uint8, c_uint16, c_uint32, c_uint64

STATUS = c_uint16
P_U8 = POINTER(c_uint8)
P_U16 = POINTER(c_uint16)
P_U32 = POINTER(c_uint32)
P_F64 = POINTER(c_double)


class SimAccess(ctypes.Structure):
    """One access to a virtual card's address spaces (struct SimAccess)."""

    _fields_ = [
        ("card", c_int32),
        ("kind", c_int32),
        ("space", c_int32),
        ("offset", c_uint32),
        ("value", c_uint8),
    ]


class SimCalibration(ctypes.Structure):
    """A calibration record of one range as stored: step in hundredths, span in fiftieths."""

    _fields_ = [
        ("gain_own", c_uint8),
        ("gain_cross", c_uint8),
        ("zero", c_uint16),
        ("zero_path1", c_uint16),
        ("zero_path2", c_uint16),
        ("step", c_uint16),
        ("span", c_uint16),
    ]


# name: (result, [arguments]); a result of None is a function without result.
INSTRUMENT = {
    "InitInstrument": (STATUS, [c_uint16]),
    "ExitInstrument": (STATUS, []),
    "GetCalibrationDate": (STATUS, [P_U32]),
    "GetSerialNumber": (STATUS, [P_U32]),
    "GetMaxSampleFrequency": (c_int32, []),
    "GetMaxRecordLength": (c_int32, []),
    "GetSquareWaveGenStatus": (STATUS, []),
    "GetFunctionGenStatus": (STATUS, []),
    "GetFuncGenMaxAmplitude": (STATUS, [P_F64]),
    "StartMeasurement": (STATUS, []),
    "GetMeasurement": (STATUS, [P_F64, P_F64]),
    "GetOneMeasurement": (STATUS, [c_int32, P_F64, P_F64]),
    "GetMeasurementRaw": (STATUS, [P_U16, P_U16]),
    "GetOneMeasurementRaw": (STATUS, [c_int32, P_U16, P_U16]),
    "GetMeasureMode": (STATUS, [P_U8]),
    "SetMeasureMode": (STATUS, [c_uint8]),
    "GetRecordLength": (c_int32, []),
    "SetRecordLength": (STATUS, [c_uint32]),
    "GetPostSamples": (c_int32, []),
    "SetPostSamples": (STATUS, [c_uint32]),
    "GetSampleFrequency": (c_int32, []),
    "SetSampleFrequency": (STATUS, [P_U32]),
    "GetSensitivity": (STATUS, [c_uint8, P_F64]),
    "SetSensitivity": (STATUS, [c_uint8, P_F64]),
    "GetAutoRanging": (STATUS, [c_uint8, P_U8]),
    "SetAutoRanging": (STATUS, [c_uint8, c_uint8]),
    "GetCoupling": (STATUS, [c_uint8, P_U8]),
    "SetCoupling": (STATUS, [c_uint8, c_uint8]),
    "GetDcLevel": (STATUS, [c_uint8, P_F64]),
    "SetDcLevel": (STATUS, [c_uint8, c_double]),
    "GetTriggerSource": (STATUS, [P_U8]),
    "SetTriggerSource": (STATUS, [c_uint8]),
    "GetTriggerMode": (STATUS, [P_U8]),
    "SetTriggerMode": (STATUS, [c_uint8]),
    "GetTriggerLevel": (STATUS, [c_uint8, P_F64]),
    "SetTriggerLevel": (STATUS, [c_uint8, c_double]),
    "GetTriggerHys": (STATUS, [c_uint8, P_F64]),
    "SetTriggerHys": (STATUS, [c_uint8, c_double]),
    "GetPXITriggerSlopes": (STATUS, [P_U8]),
    "SetPXITriggerSlopes": (STATUS, [c_uint8]),
    "GetPXITriggerEnables": (STATUS, [P_U8]),
    "SetPXITriggerEnables": (STATUS, [c_uint8]),
    "GetTriggerTimeOut": (c_uint32, []),
    "SetTriggerTimeOut": (STATUS, [c_uint32]),
    "GetSquareWaveGenFrequency": (c_int32, []),
    "SetSquareWaveGenFrequency": (STATUS, [P_U32]),
    "GetFuncGenFrequency": (STATUS, [P_F64]),
    "SetFuncGenFrequency": (STATUS, [P_F64]),
    "GetFuncGenAmplitude": (STATUS, [P_F64]),
    "SetFuncGenAmplitude": (STATUS, [c_double]),
    "GetFuncGenSignalType": (STATUS, [P_U16]),
    "SetFuncGenSignalType": (STATUS, [c_uint16]),
    "GetFuncGenDCOffset": (STATUS, [P_F64]),
    "SetFuncGenDCOffset": (STATUS, [c_double]),
    "GetFuncGenSymmetry": (STATUS, [P_F64]),
    "SetFuncGenSymmetry": (STATUS, [c_double]),
    "GetFuncGenOutputOn": (STATUS, [P_U16]),
    "SetFuncGenOutputOn": (STATUS, [c_uint16]),
    "FillFuncGenMemory": (STATUS, [c_int32, P_U16]),
    "SetDigitalOutputs": (STATUS, [c_int32]),
    "GetDigitalOutputs": (STATUS, [c_int32]),
    "GetDigitalInputValues": (STATUS, [c_int32]),
    "GetOneDigitalValue": (STATUS, [c_int32, c_int32]),
    "GetActiveKiv": (STATUS, [c_int32]),
    "SetActiveKiv": (STATUS, [c_int32]),
    "SetDACTarn": (STATUS, [c_int32, c_int32, c_int32, c_int32]),
    "SetMotorOn": (STATUS, [c_int32, c_int32]),
    "InPort": (c_uint8, [c_uint16]),
    "OutPort": (None, [c_uint16, c_uint8]),
    "GetAvailableResolutions": (STATUS, [P_F64]),
    "GetAvailableSensitivities": (STATUS, [P_F64]),
    "ADC_Start": (STATUS, []),
    "ADC_Running": (c_uint16, []),
    "ADC_Abort": (STATUS, []),
    "ADC_Triggered": (c_uint16, []),
    "ADC_Ready": (c_uint16, []),
    "ADC_GetData": (STATUS, [P_U16, P_U16]),
    "ADC_GetDataVolt": (STATUS, [P_F64, P_F64]),
    "GetResolution": (STATUS, [P_U8]),
    "SetResolution": (STATUS, [c_uint8]),
    "GetDCLevelStatus": (c_uint32, []),
    "GetExternalClock": (STATUS, [P_U16]),
    "SetExternalClock": (STATUS, [c_uint16]),
    "FuncGenBurst": (STATUS, [c_int32]),
}

# The results of these are statuses; all other results are values.
STATUS_RESULTS = frozenset(
    name for name, (result, _) in INSTRUMENT.items() if result is STATUS
) - {"ADC_Running", "ADC_Triggered", "ADC_Ready"}

SIMULATION = {
    "SimReset": (None, []),
    "SimSetDriverPresent": (None, [c_int32]),
    "SimSetDriverVersion": (None, [c_uint32]),
    "SimSetCardCount": (None, [c_int32]),
    "SimSetRegistrationFails": (None, [c_int32, c_int32]),
    "SimSetResources": (None, [c_int32, c_int32]),
    "SimSetInterruptResource": (None, [c_int32, c_int32]),
    "SimSetMemoryAnswers": (None, [c_int32, c_int32]),
    "SimWriteMemory": (None, [c_int32, c_uint32, P_U8, c_uint32]),
    "SimReadMemory": (None, [c_int32, c_uint32, P_U8, c_uint32]),
    "SimRegisteredCards": (c_int32, []),
    "SimOpenHandles": (c_int32, []),
    "SimInterruptHandle": (c_uint32, [c_int32]),
    "SimTraceEnable": (None, [c_int32]),
    "SimTraceClear": (None, []),
    "SimTraceCount": (c_uint32, []),
    "SimTraceGet": (c_int32, [c_uint32, POINTER(SimAccess)]),
    "SimTimeNanoseconds": (c_uint64, []),
    "SimSetAccessTime": (None, [c_uint32]),
    "SimMessageCount": (c_uint32, []),
    "SimGetMessage": (c_int32, [c_uint32, c_char_p, c_uint32]),
    "SimClearMessages": (None, []),
    "SimSetSignal": (None, [c_int32, c_int32, c_int32, c_double, c_double, c_double, c_double]),
    "SimSetNoise": (None, [c_int32, c_int32, c_double, c_uint64]),
    "SimSetReplay": (None, [c_int32, c_int32, P_F64, c_uint32, c_double, c_int32]),
    "SimSetExternalTrigger": (None, [c_int32, c_int32, c_uint64, c_uint64]),
    "SimSetTrueCalibration": (None, [c_int32, c_int32, c_int32, POINTER(SimCalibration)]),
    "SimGetTrueCalibration": (c_int32, [c_int32, c_int32, c_int32, POINTER(SimCalibration)]),
    "SimSetStuckBusy": (None, [c_int32, c_int32]),
    "SimSetVanished": (None, [c_int32, c_int32]),
    "SimSetVanishAfter": (None, [c_int32, c_int64]),
    "SimViolationCount": (c_int32, [c_int32]),
    "SimViolationCountOf": (c_int32, [c_int32, c_int32]),
    "SimClearViolations": (None, [c_int32]),
    "SimSetPort": (None, [c_uint16, c_uint8]),
    "SimGetPort": (c_uint8, [c_uint16]),
}
