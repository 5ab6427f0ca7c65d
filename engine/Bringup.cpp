// Card bring-up: the driver check, the card search, identification from the serial memory,
// the capabilities and tables that depend on the card, and the calibration.
#include "CardRegisters.h"
#include "adpxiq50.h"
#include "MessageBox.h"

namespace engine {

using namespace mv2840;

cardaccess::TCardHandle* ROVAD50::FindCard(std::uint32_t vendor, std::uint32_t device,
                                           bool use_interrupts) {
    const std::uint32_t n = cardaccess::CountCards(vendor, device);
    for (std::uint32_t i = 0; i < n; ++i) {
        cardaccess::TCardHandle* handle = nullptr;
        if (cardaccess::OpenCard(handle, vendor, device, use_interrupts, i)) return handle;
    }
    return nullptr;
}

bool ROVAD50::OpenAndIdentify() {
    // A card left open by an earlier bring-up that failed identification is released first, so
    // that nothing stays registered with the driver.
    CloseCardIfOpen();

    std::uint32_t version = 0;
    if (!cardaccess::QueryDriverVersion(version)) {
        platform::ShowMessage("Cannot open Driver");
        FInitialised = false;
        return false;
    }
    if (version < cardaccess::kMinDriverVersion) {
        platform::ShowMessage("Error - incorrect Driver version");
        FInitialised = false;
        return false;
    }

    FCard = FindCard(CardVendorID, CardDeviceID, FUseInterrupts);
    if (FCard == nullptr) {
        FInitialised = false;
        return false;
    }
    nHardwareAddress = 0;

    bool result = false;
    if (ReadMemoryByte(kMemIdent1) == kIdent1Valid) {
        if (ReadMemoryByte(kMemIdent2) == kIdent2MV2840) {
            FInstrumentName = "MV2840";
            FInstrumentType = InstrumentTypeMV2840;
            FHasAnaExtTrigger = false;
            FSerialNumber = ReadSerialNumber();
            result = true;
        } else {
            FInstrumentType = InstrumentTypeUnidentified;
            FInstrumentName.clear();
            FHasAnaExtTrigger = true;
        }
        if (FInstrumentType != InstrumentTypeUnidentified) {
            (void)ReadMemoryByte(kMemOptions);  // read as the card expects; its meaning is not used
            FHasFuncGen = false;
        } else {
            FHasFuncGen = true;
        }
    }

    // Every card reached can interleave its two converters.
    FInterleaveCapable = true;
    FNrOfSampleFreqs = 4;
    FSampleFreqs[1] = 2 * FMaxSampleFreq;
    FSampleFreqs[2] = FMaxSampleFreq;
    FSampleFreqs[3] = FMaxSampleFreq / 2;
    FSampleFreqs[4] = FMaxSampleFreq / 5;
    FInitialised = result;
    return result;
}

bool ROVAD50::Initialise() {
    if (!OpenAndIdentify()) {
        StopCycleTimer();
        return false;
    }
    LoadRangeTables();
    ReadCalibration();
    // The serial memory has no error path: a card that left the bus while its calibration was
    // read hands over all ones. Its status register tells, since the card never sets every bit
    // of it; the card then stays open but not brought up, as after a failed identification.
    if (CardSilent(ReadRegister(kRegStatus))) {
        FInitialised = false;
        StopCycleTimer();
        return false;
    }
    FFuncGenSignalType = 3;
    FFuncGenFreq = 0.2L;
    FFuncGenAmplitude = 0;
    FFuncGenDCOffset = 0;
    FFuncGenOutputOn = false;
    return true;
}

void ROVAD50::Finalise() {}

}  // namespace engine
