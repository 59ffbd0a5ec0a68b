// What both drive backends need from libcdio besides their own calls: the library's messages
// turned into error texts instead of lines on stderr, and the table of contents in MCI's
// absolute addresses. Internal to platform/cdaudio.
#pragma once

#include "platform/cdaudio/CueSheet.h"

#include "platform/cdaudio/CdDrive.h"

#include <cdio/cdio.h>

#include <memory>
#include <string>

// Routes libcdio's messages into a per-thread list (set up once per process) and clears it.
void BeginCdioCall();
// What libcdio said on this thread since BeginCdioCall about a failure, as one printable
// line (its first two telling messages), or "".
std::string LastCdioMessage();

// Owns a CdIo_t.
struct TCdioCloser {
    void operator()(CdIo_t* cdio) const {
        if (cdio)
            cdio_destroy(cdio);
    }
};
using TCdioHandle = std::unique_ptr<CdIo_t, TCdioCloser>;

// Reads the table of contents: tracks renumbered from 1, starts and lead-out as sector + 150.
// Fails with a reason for a disc without tracks, more than 99 tracks, or addresses that do not
// rise from track to track up to the lead-out (a damaged image or a short data file).
bool ReadCdioToc(CdIo_t* cdio, TCdToc& toc, std::string& error);

// Opens the disc image at path (any image libcdio reads) and reads its table of contents. A cue
// sheet's data file is the one its FILE line names (checked before libcdio reads the sheet); a
// name other than the one libcdio would guess is reached through links, which *links keeps for
// as long as the image stays open (without links, they go when the call returns).
// Returns null with a reason naming path when there is no such file, it is a folder, the cue
// sheet names a missing data file, libcdio cannot read it or its table of contents is damaged.
TCdioHandle OpenDiscImage(const std::string& path, TCdToc& toc, std::string& error,
                          std::unique_ptr<TCueLinks>* links = nullptr);

// True when path names a CD drive device node libcdio can drive.
bool IsCdDeviceNode(const std::string& path);

// Worker threads of device-node drives: moves the tray out (door 1) or in (door 2), then finds
// whether the tray is out and, when the disc may have changed (tray moved, media-changed flag,
// or knownToc false), reads its table of contents anew through a fresh handle. cdio is the
// worker's handle on path, reopened as needed. On return toc is the disc's table of contents
// (null: no readable disc); kept is true when knownToc still holds and toc was left alone.
void ProbeCdDevice(const std::string& path, TCdioHandle& cdio, int door, bool knownToc,
                   bool& trayOpen, std::shared_ptr<const TCdToc>& toc, bool& kept);
