// The equalizer component, its band list and the band container.
#include "equalizer/MMEQ.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>

// --- Bands ---------------------------------------------------------------------------------

void TMMEQFilter::SetValues(float lowFreq, float highFreq, float gain) {
    if (lowFreq == FLowFreq && highFreq == FHighFreq && gain == FGain)
        return;
    FLowFreq = lowFreq;
    FHighFreq = highFreq;
    FGain = gain;
    if (OnChange)
        OnChange(this);
}

void TMMEQFilter::SetEnabled(bool value) {
    if (value == FEnabled)
        return;
    FEnabled = value;
    if (OnChange)
        OnChange(this);
}

namespace {

TMMEQFilter* MakeEQFilter() {
    return new TMMEQFilter;
}

// Registered band classes by name; registration happens at start-up, before any container.
std::map<std::string, TMMEQFilterFactory>& BandClasses() {
    static std::map<std::string, TMMEQFilterFactory> classes{{"TMMEQFilter", &MakeEQFilter}};
    return classes;
}

TMMEQFilterFactory FindBandClass(const std::string& name) {
    const auto it = BandClasses().find(name);
    return it == BandClasses().end() ? nullptr : it->second;
}

} // namespace

void RegisterEQFilterClass(const std::string& className, TMMEQFilterFactory factory) {
    if (factory)
        BandClasses()[className] = factory;
}

// --- Band list -----------------------------------------------------------------------------

TMMEQFilterList::TMMEQFilterList(TMMEqualizer* owner) : FOwner(owner) {}

// Bands the list does not own are not touched here: their owner may have freed them already.
TMMEQFilterList::~TMMEQFilterList() {
    for (const TItem& item : FItems)
        if (item.Band && (FOwnsItems || item.MadeByList))
            delete item.Band;
}

TMMEQFilter* TMMEQFilterList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return FItems[static_cast<size_t>(index)].Band;
}

int TMMEQFilterList::Add(TMMEQFilter* band) {
    const int index = Count();
    Insert(index, band, false);
    return index;
}

void TMMEQFilterList::Insert(int index, TMMEQFilter* band) {
    Insert(index, band, false);
}

void TMMEQFilterList::Insert(int index, TMMEQFilter* band, bool madeByList) {
    if (index < 0 || index > Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    if (Count() >= kMaxCount)
        throw std::length_error("Band list is full (" + std::to_string(kMaxCount) + " bands)");
    FItems.insert(FItems.begin() + index, TItem{band, madeByList});
    if (band && FOwner) {
        TMMEqualizer* owner = FOwner;
        band->OnChange = [owner](TMMEQFilter* changed) { owner->FilterChanged(changed); };
    }
    Changed();
}

void TMMEQFilterList::Release(const TItem& item) {
    if (!item.Band)
        return;
    if (FOwnsItems || item.MadeByList)
        delete item.Band;
    else
        item.Band->OnChange = nullptr; // it stays with its owner, no longer bound to this list
}

void TMMEQFilterList::Delete(int index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    const TItem item = FItems[static_cast<size_t>(index)];
    FItems.erase(FItems.begin() + index);
    Release(item);
    Changed();
}

int TMMEQFilterList::Remove(TMMEQFilter* band) {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].Band == band) {
            Delete(i);
            return i;
        }
    return -1;
}

void TMMEQFilterList::Clear() {
    std::vector<TItem> items;
    items.swap(FItems);
    for (const TItem& item : items)
        Release(item);
    Changed();
}

void TMMEQFilterList::Reserve(int count) {
    FItems.reserve(static_cast<size_t>(std::clamp(count, 0, kMaxCount)));
}

void TMMEQFilterList::EndUpdate() {
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount == 0 && OnChange)
        OnChange();
}

void TMMEQFilterList::Changed() {
    if (FUpdateCount == 0 && OnChange)
        OnChange();
}

// --- Equalizer -----------------------------------------------------------------------------

namespace {

// PCM, 8 or 16 bits, 1 or 2 channels, 4000..100000 samples per second.
bool IsValidPcm(const TWaveFormat& f) {
    return f.FormatTag == WAVE_FORMAT_PCM && (f.BitsPerSample == 8 || f.BitsPerSample == 16) &&
           (f.Channels == 1 || f.Channels == 2) && f.SamplesPerSec >= 4000 &&
           f.SamplesPerSec <= 100000;
}

} // namespace

TMMEqualizer::TMMEqualizer() : FFilters(this) {
    FFilters.OnChange = [this] { FiltersChanged(); };
}

TMMEqualizer::~TMMEqualizer() {
    CloseStage();
    FFilters.OnChange = nullptr;
}

void TMMEqualizer::SetEnabled(bool value) {
    if (value == FEnabled.load())
        return;
    // Under the stage lock: a buffer in processing ends first, and the next one already sees
    // the new switch and an empty block filter.
    const std::lock_guard<std::mutex> lock(FStageLock);
    FEnabled.store(value);
    if (FFilter)
        ResetFilterState(FFilter);
}

void TMMEqualizer::SetSampleRate(int value) {
    FSampleRate = std::clamp(value, 4000, 100000);
}

void TMMEqualizer::SetFFTLength(int value) {
    const int length =
        static_cast<int>(std::bit_floor(static_cast<unsigned>(std::clamp(value, 8, 4096))));
    if (length == FFFTLength)
        return;
    if (FIsOpen) {
        TEqFFTFilter* filter =
            CreateFFTFilter(FOpenFormat, length, static_cast<int>(FBufferCapacity));
        if (!filter)
            throw std::bad_alloc();
        SetFilterWindow(filter, FWindow);
        ApplyBands(filter);
        ReplaceFilter(filter);
    }
    FFFTLength = length;
}

void TMMEqualizer::SetWindow(TMMFFTWindow value) {
    if (value == FWindow)
        return;
    FWindow = value;
    if (FFilter)
        SetFilterWindow(FFilter, value);
}

// The flat reset, then every enabled band in list order, designed as one kernel: the response
// of the SetBandGain calls one after the other, without a block ever hearing the flat step.
void TMMEqualizer::ApplyBands(TEqFFTFilter* filter) {
    std::vector<TBandGain> gains;
    gains.reserve(static_cast<size_t>(FFilters.Count()) + 1);
    gains.push_back({0.0f, static_cast<float>(FSampleRate) * 0.5f, 0.0f});
    for (int i = 0; i < FFilters.Count(); ++i) {
        const TMMEQFilter* band = FFilters.Items(i);
        if (band && band->Enabled())
            gains.push_back({band->LowFreq(), band->HighFreq(), band->Gain()});
    }
    SetBandGains(filter, gains.data(), static_cast<int>(gains.size()));
}

void TMMEqualizer::UpdateFilters() {
    if (FIsOpen && FFilter)
        ApplyBands(FFilter);
}

void TMMEqualizer::FilterChanged(TMMEQFilter* band) {
    if (FUpdating)
        return;
    if (FIsOpen && FFilter && band)
        SetBandGain(FFilter, band->LowFreq(), band->HighFreq(),
                    band->Enabled() ? band->Gain() : 0.0f);
    if (OnChange)
        OnChange(this);
}

void TMMEqualizer::FiltersChanged() {
    if (FUpdating)
        return;
    UpdateFilters();
    if (OnChange)
        OnChange(this);
}

void TMMEqualizer::PcmOverflow() {
    if (!OnPcmOverflow)
        return;
    RunOnMainThread(
        [](void* self) {
            auto* eq = static_cast<TMMEqualizer*>(self);
            if (eq->OnPcmOverflow)
                eq->OnPcmOverflow(eq);
        },
        this);
}

// --- Stage operations ----------------------------------------------------------------------

void TMMEqualizer::AcceptFormat(const TWaveFormat* format) {
    if (format) {
        if (!IsValidPcm(*format) || format->BitsPerSample == 8)
            throw EMMEqualizerError("Invalid WaveFormat");
        SetSampleRate(static_cast<int>(format->SamplesPerSec));
    }
    TMMStage::AcceptFormat(format);
}

void TMMEqualizer::OpenStage() {
    const TWaveFormat* format = WaveFormat();
    // The block filter takes 16-bit samples; AcceptFormat never records 8-bit ones.
    if (FIsOpen || !format || !IsValidPcm(*format) || format->BitsPerSample != 16)
        return;
    FBufferCapacity = std::max<uint32_t>(65536, std::min<uint32_t>(BufferSize(), INT_MAX / 2));
    TEqFFTFilter* filter = CreateFFTFilter(*format, FFFTLength, static_cast<int>(FBufferCapacity));
    if (!filter)
        throw std::bad_alloc();
    SetFilterWindow(filter, FWindow);
    ApplyBands(filter);
    // Room to finish a stream: its last buffer and the filter's delay, in whole blocks.
    const uint32_t blockBytes =
        static_cast<uint32_t>(FilterBlockLength(filter)) * FrameBytes(*format);
    FScratchBytes = std::max<uint32_t>(BufferSize(), blockBytes) + 2 * blockBytes;
    FScratch = std::make_unique<char[]>(FScratchBytes);
    ReplaceFilter(filter);
    FOpenFormat = *format;
    FStopping.store(false);
    FFinished = false;
    FTailPos = FTailBytes = 0;
    FIsOpen = true;
}

void TMMEqualizer::StartStage() {
    FStopping.store(false);
    FFinished = false;
    FTailPos = FTailBytes = 0;
    UpdateFilters();
}

// The block filter keeps its accumulated samples and overlap until the stage closes; the last
// buffer pulled from now on finishes the stream.
void TMMEqualizer::StopStage() {
    FStopping.store(true);
}

int TMMEqualizer::DelayFrames() const {
    return FFilter && FEnabled.load() ? FilterBlockLength(FFilter) / 4 : 0;
}

void TMMEqualizer::CloseStage() {
    if (!FIsOpen)
        return;
    FIsOpen = false;
    ReplaceFilter(nullptr);
}

void TMMEqualizer::ReplaceFilter(TEqFFTFilter* filter) {
    TEqFFTFilter* old;
    {
        const std::lock_guard<std::mutex> lock(FStageLock);
        old = FFilter;
        FFilter = filter;
    }
    FreeFFTFilter(old);
}

void TMMEqualizer::PushBuffer(TWaveHeader& header) {
    Process(header.Data, std::min(header.BytesRecorded, header.BufferLength));
    TMMStage::PushBuffer(header);
}

void TMMEqualizer::PullBuffer(TWaveHeader& header) {
    if (FTailBytes > 0) {
        // The rest of a finished stream.
        const uint32_t n = header.Data ? std::min(FTailBytes, header.BufferLength) : 0;
        if (n > 0)
            std::memcpy(header.Data, FScratch.get() + FTailPos, n);
        header.BytesRecorded = n;
        FTailPos += n;
        FTailBytes -= n;
        return;
    }
    TMMStage::PullBuffer(header);
    const uint32_t bytes = std::min(header.BytesRecorded, header.BufferLength);
    // The recording side hands on whole buffers; a shorter one is its last, and an empty answer
    // once it has stopped means the last one has been played.
    const bool last = bytes < header.BufferLength && (bytes > 0 || FStopping.load());
    if (last && !FFinished) {
        Finish(header, bytes);
        return;
    }
    Process(header.Data, bytes);
}

void TMMEqualizer::Finish(TWaveHeader& header, uint32_t bytes) {
    FFinished = true;
    bool clipped = false;
    {
        const std::lock_guard<std::mutex> lock(FStageLock);
        const uint32_t frameBytes = FrameBytes(FOpenFormat);
        const uint32_t block = FFilter ? static_cast<uint32_t>(FilterBlockLength(FFilter)) : 0;
        const uint32_t owed = frameBytes ? bytes / frameBytes + block / 4 : 0;
        const uint32_t padded = block ? (owed + block - 1) / block * block * frameBytes : 0;
        if (!FFilter || !FEnabled.load() || !header.Data || !FScratch || frameBytes == 0 ||
            padded > FScratchBytes) {
            header.BytesRecorded = bytes; // passes as it is, like every buffer without a filter
            return;
        }
        // The last samples, then silence to whole blocks: what comes out is the stream's end,
        // delayed as everything before it, up to its last sample; the filter's ringing into the
        // silence after it is not handed out.
        char* scratch = FScratch.get();
        std::memcpy(scratch, header.Data, bytes);
        std::memset(scratch + bytes, 0, padded - bytes);
        clipped = ProcessPCM(FFilter, FChannel.load(), scratch, static_cast<int>(padded));
        ResetFilterState(FFilter);
        const uint32_t out = owed * frameBytes;
        const uint32_t now = std::min(out, header.BufferLength);
        std::memcpy(header.Data, scratch, now);
        header.BytesRecorded = now;
        FTailPos = now;
        FTailBytes = out - now;
    }
    if (clipped)
        PcmOverflow();
}

void TMMEqualizer::Process(char* data, uint32_t bytes) {
    bool clipped = false;
    {
        const std::lock_guard<std::mutex> lock(FStageLock);
        if (FFilter && FEnabled.load() && data)
            clipped = ProcessPCM(FFilter, FChannel.load(), data,
                                 static_cast<int>(std::min<uint32_t>(bytes, INT_MAX)));
    }
    if (clipped)
        PcmOverflow();
}

// --- Band container ------------------------------------------------------------------------
//
// Little-endian throughout:
//   "EQU\0"; OwnsItems (1 byte); L (int32) and L characters of Description; FFTLength (int32);
//   band count (int16); per band: class-name length (1 byte) and name, Enabled (1 byte),
//   LowFreq, HighFreq, Gain (IEEE single each).

namespace {

constexpr char kMagic[4] = {'E', 'Q', 'U', '\0'};
constexpr size_t kBandRecordSize = 1 + 11 + 1 + 3 * 4; // with the name "TMMEQFilter"

class TWriter {
public:
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        Out.insert(Out.end(), b, b + n);
    }
    void U8(uint8_t v) { Out.push_back(v); }
    void I16(int16_t v) { U32(static_cast<uint16_t>(v), 2); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v), 4); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v), 4); }
    std::vector<uint8_t> Out;

private:
    void U32(uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            Out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// Reads never run past the end: a short container fails with "Stream read error".
class TReader {
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(data ? size : 0) {}
    size_t Remaining() const { return FSize - FPos; }
    const uint8_t* Take(size_t n) {
        if (n > Remaining())
            throw EStreamError("Stream read error");
        const uint8_t* p = FData + FPos;
        FPos += n;
        return p;
    }
    uint8_t U8() { return *Take(1); }
    int16_t I16() { return static_cast<int16_t>(U32(2)); }
    int32_t I32() { return static_cast<int32_t>(U32(4)); }
    float F32() { return std::bit_cast<float>(U32(4)); }
    std::string Text(size_t n) {
        const uint8_t* p = Take(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }

private:
    uint32_t U32(int bytes) {
        const uint8_t* p = Take(static_cast<size_t>(bytes));
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        return v;
    }
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

} // namespace

std::vector<uint8_t> TMMEqualizer::WriteBands() const {
    TWriter w;
    w.Bytes(kMagic, sizeof kMagic);
    w.U8(FFilters.OwnsItems() ? 1 : 0);
    w.I32(static_cast<int32_t>(std::min<size_t>(FDescription.size(), INT32_MAX)));
    w.Bytes(FDescription.data(), std::min<size_t>(FDescription.size(), INT32_MAX));
    w.I32(FFFTLength);
    w.I16(static_cast<int16_t>(FFilters.Count()));
    for (int i = 0; i < FFilters.Count(); ++i) {
        const TMMEQFilter* band = FFilters.Items(i);
        if (!band)
            throw EStreamError("Nil Source Class!");
        const std::string name = band->ClassName();
        if (!FindBandClass(name) || name.size() > 63)
            throw EStreamError("Source Class <" + name + "> not registered");
        w.U8(static_cast<uint8_t>(name.size()));
        w.Bytes(name.data(), name.size());
        w.U8(band->Enabled() ? 1 : 0);
        w.F32(band->LowFreq());
        w.F32(band->HighFreq());
        w.F32(band->Gain());
    }
    return std::move(w.Out);
}

// 1. Begin a batch, with band notifications ignored.
// 2. The magic, else "Invalid Object stream" with the list left as it was.
// 3. Clear the list. 4. OwnsItems. 5. L and, when L > 0, Description (L <= 0 keeps it).
// 6. FFTLength through its setter. 7. The band count (a negative count is not a container).
// 8. Each band: its class name, a new band of that class, Enabled, then the three values.
// 9. Whether or not a step failed: end the batch, which applies the table and notifies.
void TMMEqualizer::ReadBands(const uint8_t* data, size_t size) {
    FFilters.BeginUpdate();
    FUpdating = true;
    try {
        TReader r(data, size);
        if (r.Remaining() < sizeof kMagic || std::memcmp(r.Take(sizeof kMagic), kMagic, 4) != 0)
            throw EStreamError("Invalid Object stream");
        FFilters.Clear();
        FFilters.SetOwnsItems(r.U8() != 0);
        const int32_t length = r.I32();
        if (length > 0)
            FDescription = r.Text(static_cast<size_t>(length));
        SetFFTLength(r.I32());
        const int16_t count = r.I16();
        if (count < 0)
            throw EStreamError("Invalid Object stream");
        // Never more room than the bytes left could fill.
        FFilters.Reserve(std::min<int>(count, static_cast<int>(r.Remaining() / kBandRecordSize)));
        for (int i = 0; i < count; ++i) {
            const std::string name = r.Text(r.U8());
            const TMMEQFilterFactory make = FindBandClass(name);
            if (!make)
                throw EClassNotFound("Class <" + name + "> not registered");
            std::unique_ptr<TMMEQFilter> band(make());
            band->SetEnabled(r.U8() != 0);
            const float low = r.F32(), high = r.F32(), gain = r.F32();
            band->SetValues(low, high, gain);
            FFilters.Insert(FFilters.Count(), band.get(), true);
            band.release();
        }
    } catch (...) {
        FUpdating = false;
        FFilters.EndUpdate();
        throw;
    }
    FUpdating = false;
    FFilters.EndUpdate();
}
