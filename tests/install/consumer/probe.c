/* Brings the card up and prints its serial number and calibration date; exits 1 when there is
 * no card to bring up, 2 when the card reports something else than the virtual card holds. */
#include <stdio.h>

#include <mv2840.h>

int main(void) {
    uint32_t serial = 0, date = 0;
    uint16_t status = InitInstrument(0);
    if (status != MV_ST_OK) {
        printf("no card (status %u)\n", (unsigned)status);
        ExitInstrument();
        return 1;
    }
    GetSerialNumber(&serial);
    GetCalibrationDate(&date);
    ExitInstrument();
    printf("MV2840 %u, calibrated %u-%02u-%02u\n", (unsigned)serial, (unsigned)(date & 0xFFFF),
           (unsigned)((date >> 16) & 0xFF), (unsigned)(date >> 24));
    return serial == 2840 && date == 0x110307D4u ? 0 : 2;
}
