// The equalizer component: the equalizer stage of the monitor chain, its band table and the
// band container the table is stored in.
//
// TMMEqualizer holds the bands (Filters) and, while its stage is open, one FFT block filter
// that it keeps in step with them and sends every buffer through. Bands are applied in list
// order, each to the bins its edges map to, so where two neighbouring bands share an edge bin
// the later one owns it.
//
// Threads: everything here belongs to the main thread except PushBuffer and PullBuffer, which
// run on the device threads (the chain runs the equalizer through PullBuffer, on the playback
// side). A band edit redesigns the block filter's kernel on the main thread; a buffer sees the
// old or the new response. Enabled and Channel may change while buffers stream; switching
// Enabled waits for a buffer in processing and empties the block filter between two buffers.
// Closing the stage or changing FFTLength replaces the block filter between two buffers too.
// OnChange and OnPcmOverflow are set before the chain starts.
#pragma once

#include "equalizer/MMFFTFlt.h"
#include "platform/audio/Stage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// A refused wave format ("Invalid WaveFormat").
class EMMEqualizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A band container that cannot be read or written: "Invalid Object stream", "Stream read error"
// (the container ends early), "Nil Source Class!", "Source Class <name> not registered".
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A band container naming a band class that is not registered: "Class <name> not registered".
class EClassNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMMEqualizer;

// One band: gain Gain (dB) from LowFreq to HighFreq (Hz, 0..Nyquist, in either order).
class TMMEQFilter {
public:
    TMMEQFilter() = default;
    TMMEQFilter(const TMMEQFilter&) = delete;
    TMMEQFilter& operator=(const TMMEQFilter&) = delete;
    virtual ~TMMEQFilter() = default;

    // The class name the band container stores; only registered names can be stored and read.
    virtual std::string ClassName() const { return "TMMEQFilter"; }

    float LowFreq() const { return FLowFreq; }
    float HighFreq() const { return FHighFreq; }
    float Gain() const { return FGain; }
    bool Enabled() const { return FEnabled; }

    // Stores all three; notifies only when one of them differs (exact comparison).
    void SetValues(float lowFreq, float highFreq, float gain);
    void SetLowFreq(float value) { SetValues(value, FHighFreq, FGain); }
    void SetHighFreq(float value) { SetValues(FLowFreq, value, FGain); }
    void SetGain(float value) { SetValues(FLowFreq, FHighFreq, value); }
    // Notifies only when the value changes.
    void SetEnabled(bool value);

    // The change notification; the owning list points it at its equalizer's FilterChanged.
    std::function<void(TMMEQFilter*)> OnChange;

private:
    float FLowFreq = 0;
    float FHighFreq = 0;
    float FGain = 0;
    bool FEnabled = true;
};

// Band classes the container knows by name. TMMEQFilter is registered from the start.
using TMMEQFilterFactory = TMMEQFilter* (*)();
void RegisterEQFilterClass(const std::string& className, TMMEQFilterFactory factory);

// The ordered band list of one equalizer (at most 32767 bands; indexes from 0). With OwnsItems
// (the default) the list frees the bands it removes or clears; bands the list made itself while
// reading a container are always freed by it. Changes of the list notify OnChange, at once
// outside a batch, or once when the outermost EndUpdate ends a batch.
class TMMEQFilterList {
public:
    static constexpr int kMaxCount = 32767;

    explicit TMMEQFilterList(TMMEqualizer* owner);
    TMMEQFilterList(const TMMEQFilterList&) = delete;
    TMMEQFilterList& operator=(const TMMEQFilterList&) = delete;
    // Frees the bands it owns, without notifying. Bands it does not own are left alone; their
    // owner clears their OnChange if they are to outlive the equalizer.
    ~TMMEQFilterList();

    TMMEqualizer* Owner() const { return FOwner; }
    int Count() const { return static_cast<int>(FItems.size()); }

    // The band at index (std::out_of_range outside 0..Count-1). May be nullptr if one was added.
    TMMEQFilter* Items(int index) const;
    TMMEQFilter* operator[](int index) const { return Items(index); }

    // Appends band and returns its index; its change notification goes to the owner's
    // FilterChanged. std::length_error beyond kMaxCount bands.
    int Add(TMMEQFilter* band);
    void Insert(int index, TMMEQFilter* band);
    // Removes the band at index (freeing it as described above).
    void Delete(int index);
    // Removes band if listed; returns its former index or -1.
    int Remove(TMMEQFilter* band);
    void Clear();
    void Reserve(int count);

    bool OwnsItems() const { return FOwnsItems; }
    void SetOwnsItems(bool value) { FOwnsItems = value; }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    // The list-change notification (the owner's FiltersChanged).
    std::function<void()> OnChange;

private:
    friend class TMMEqualizer;
    struct TItem {
        TMMEQFilter* Band;
        bool MadeByList;
    };
    void Insert(int index, TMMEQFilter* band, bool madeByList);
    void Release(const TItem& item);
    void Changed();

    TMMEqualizer* FOwner;
    std::vector<TItem> FItems;
    bool FOwnsItems = true;
    int FUpdateCount = 0;
};

class TMMEqualizer : public TMMStage {
public:
    TMMEqualizer();
    ~TMMEqualizer() override;

    // false: every buffer passes unchanged. A change while open empties the block filter.
    bool Enabled() const { return FEnabled.load(); }
    void SetEnabled(bool value);

    // Hz, limited to 4000..100000 (default 4000). Only the upper edge of the flat reset.
    int SampleRate() const { return FSampleRate; }
    void SetSampleRate(int value);

    // Limited to 8..4096, then the largest power of two not above it (default 256). A change
    // while open rebuilds the block filter (std::bad_alloc if it cannot be made; the old one
    // then stays).
    int FFTLength() const { return FFFTLength; }
    void SetFFTLength(int value);

    // Stored with the band table; no other effect (default "Untitled").
    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& value) { FDescription = value; }

    TMMEQFilterList& Filters() { return FFilters; }
    const TMMEQFilterList& Filters() const { return FFilters; }

    // Which channels of a stereo stream are filtered; takes effect with the next buffer.
    TMMChannel Channel() const { return FChannel.load(); }
    void SetChannel(TMMChannel value) { FChannel.store(value); }

    // The window of the kernel design; a change while open redesigns the kernel.
    TMMFFTWindow Window() const { return FWindow; }
    void SetWindow(TMMFFTWindow value);

    // After a band or the band list changed.
    std::function<void(TMMEqualizer*)> OnChange;
    // When a processed buffer had to be clipped (once per buffer).
    std::function<void(TMMEqualizer*)> OnPcmOverflow;

    // Applies the band table to the block filter: the flat reset from 0 to SampleRate/2, then
    // every enabled band in list order. Only while open.
    void UpdateFilters();
    // A band's change notification: applies that band alone (0 dB when disabled), then OnChange.
    void FilterChanged(TMMEQFilter* band);
    // The list's change notification: UpdateFilters, then OnChange.
    void FiltersChanged();
    // Fires OnPcmOverflow, on the main thread when called on a stage worker thread.
    void PcmOverflow();

    // The band container: magic "EQU\0", OwnsItems, Description, FFTLength, the bands.
    std::vector<uint8_t> WriteBands() const;
    // Replaces the band list from a container (see MMEQ.cpp for the steps). Throws
    // EStreamError or EClassNotFound; bands read before a failure stay in the list, and the
    // batch ends (UpdateFilters, OnChange) whether or not it failed.
    void ReadBands(const uint8_t* data, size_t size);

    // Stage operations.
    void AcceptFormat(const TWaveFormat* format) override;
    void OpenStage() override;
    void StartStage() override;
    void StopStage() override;
    void CloseStage() override;
    void PushBuffer(TWaveHeader& header) override;
    void PullBuffer(TWaveHeader& header) override;

    bool IsOpen() const { return FIsOpen; }
    uint32_t BufferCapacity() const { return FBufferCapacity; }
    // The block filter while open (main thread), else nullptr.
    TEqFFTFilter* BlockFilter() const { return FFilter; }

    // The block filter's delay, in frames: what it holds back of the stream (N/4 of its block
    // length N); 0 while closed or disabled. At the start of a stream that many frames of the
    // filter's own output (near silence) come first; at its end they are handed out after the
    // last buffer (see PullBuffer).
    int DelayFrames() const;

private:
    void Process(char* data, uint32_t bytes);
    // The end of the stream on the pulling side: filters the last (partial or empty) buffer
    // with silence after it and hands out the stream's last samples still held in the filter.
    void Finish(TWaveHeader& header, uint32_t bytes);
    void ApplyBands(TEqFFTFilter* filter);
    void ReplaceFilter(TEqFFTFilter* filter);

    std::atomic<bool> FEnabled{true};
    std::atomic<TMMChannel> FChannel{chBoth};
    int FSampleRate = 4000;
    int FFFTLength = 256;
    std::string FDescription = "Untitled";
    TMMFFTWindow FWindow = fwHamming;
    TMMEQFilterList FFilters;
    bool FIsOpen = false;
    bool FUpdating = false;
    uint32_t FBufferCapacity = 0;
    TWaveFormat FOpenFormat{}; // the format the block filter was made for

    // The block filter: replaced on the main thread under FStageLock, used by the device
    // thread under it for one buffer at a time.
    TEqFFTFilter* FFilter = nullptr;
    std::mutex FStageLock;

    // The end of a stream: StopStage has run (the recording side has stopped); the last buffer
    // was finished; the scratch that finishing filters in and the part of it still to hand out.
    std::atomic<bool> FStopping{false};
    bool FFinished = false; // pulling thread
    std::unique_ptr<char[]> FScratch;
    uint32_t FScratchBytes = 0;
    uint32_t FTailPos = 0, FTailBytes = 0; // pulling thread
};

// The main window's band table: OwnsItems 1, Description "Untitled", FFTLength 512 and ten
// enabled bands at 0 dB (0-120, 120-250, 250-460, 460-800, 800-2000, 2000-4500, 4500-9000,
// 9000-13000, 13000-18025, 18025-22050 Hz), as a band container of 273 bytes.
const std::array<uint8_t, 273>& MainWindowBandTable();

// Sets up eq as the main window defines its equalizer: SampleRate 44100, FFTLength 512 and the
// band table above.
void ConfigureMainWindowEqualizer(TMMEqualizer& eq);
