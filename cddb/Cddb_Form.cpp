/*
 * Runs the disc lookup dialog: once it is shown, it asks MusicBrainz first when that client
 * exists, and falls back to the CDDB conversation when MusicBrainz finds nothing. TCddbProtocol
 * decides each CDDB step from the line client's notices, and Apply carries the step out, so every
 * line-client handler funnels into it. FEnded is set only by EndDialog and checked by the
 * handlers, so notices that arrive after the end are dropped. CddbLookup.CddbSocket is set when a
 * connection succeeds and cleared when it ends or the dialog ends.
 */
#include "cddb/Cddb_Form.h"

#include "cddb/MusicBrainzDiscId.h"
#include "cddb/mi.h"
#include "settings/SettingsStore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {

// Lines the protocol log keeps (older ones scroll away), and the characters it keeps of each.
constexpr int kLogLines = 1000;
constexpr int kLogLineLength = 1024;

} // namespace

int CddbServerIndex() {
    return ReadCddbServerIndex();
}

// FProtocol is built in the initializer list from the shared lookup state, the table of contents
// and the hello line, so the query text exists before any control is made.
TCddbForm::TCddbForm(const TCdToc& toc, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FProtocol(CddbLookup, toc, CddbHelloLine(GetCddbHello())) {
    setObjectName("CddbForm");
    setWindowTitle("CDDB Query");
    setFixedSize(284, 127);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);

    GroupBox1 = new QGroupBox("  Status  ", this);
    GroupBox1->setGeometry(8, 8, 269, 71);
    status = new QLabel("IDLE", GroupBox1);
    status->setObjectName("status");
    status->setGeometry(6, 33, 255, 13);
    status->setAlignment(Qt::AlignCenter);
    TransparentButton1 = new QPushButton("Cancel", this);
    TransparentButton1->setObjectName("TransparentButton1");
    TransparentButton1->setGeometry(83, 86, 117, 34);
    TransparentButton1->setAutoDefault(false);
    connect(TransparentButton1, &QPushButton::clicked, this, &TCddbForm::TransparentButton1Click);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    // At y 130 the log lies below the fixed 127-pixel height, so lines are kept without being
    // seen.
    Memo1->setGeometry(4, 130, 277, 155);
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(kLogLines);

    STimer = new QTimer(this);
    STimer->setObjectName("STimer");
    // Not single-shot by itself; STimerTimer stops it on its first tick, so it fires once per
    // start.
    STimer->setInterval(2000);
    STimer->setTimerType(Qt::PreciseTimer);
    connect(STimer, &QTimer::timeout, this, &TCddbForm::STimerTimer);

    CddbClient = CreateLineClient();
    CddbClient->SetTimeOut(TLineClient::kDefaultTimeOut);
    CddbClient->OnConnect = [this](TLineClient&, TLineSocket& socket) {
        CddbClientConnect(socket);
    };
    CddbClient->OnTimeOut = [this](TLineClient&, TLineSocket& socket) {
        CddbClientTimeOut(socket);
    };
    CddbClient->OnDisconnect = [this](TLineClient&) { CddbClientDisconnect(); };
    CddbClient->OnLineReceived = [this](TLineSocket& socket, const std::string& line) {
        CddbClientLineReceived(socket, line);
    };

    // FormCreate: the lookup state was reset and the query text built by FProtocol.
    FPort = kCddbPort;
    Form2 = new TForm2(this);

    FMbToc = MusicBrainzToc(toc);
    FMbDiscId = MusicBrainzDiscId(toc);
    FMbTrackCount = 0;
    // Counts numbers by the spaces between them: first, last, lead-out and three track starts make
    // six numbers and five spaces, and 5 - 2 = 3 tracks.
    for (char c : FMbToc)
        FMbTrackCount += c == ' ';
    FMbTrackCount -= 2; // first, last and lead-out come before the track starts
    // When this stays null, FormShow goes straight to the CDDB lookup.
    if (GetMusicBrainz() && !FMbDiscId.empty()) {
        MusicBrainz = std::make_unique<TMusicBrainzClient>(MusicBrainzOptionsFromSettings());
        MusicBrainz->OnStatus = [this](const std::string& text) {
            status->setText(QString::fromStdString(text));
        };
        MusicBrainz->OnLookupEnd = [this](const TMbLookupEnd& end) { MusicBrainzLookupEnd(end); };
        MusicBrainz->OnCoverEnd = [this](bool ok, const std::string& text) {
            MusicBrainzCoverEnd(ok, text);
        };
    }

    // Without a primary screen the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Keeps the shared lookup state from pointing into the client that the unique_ptr frees right
// after this body.
TCddbForm::~TCddbForm() {
    if (CddbLookup.CddbSocket == CddbClient.get())
        CddbLookup.CddbSocket = nullptr;
}

// FShown makes the lookup start on the first show only; showing the dialog again starts nothing.
void TCddbForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

// A taken MusicBrainz release wins; otherwise the result is the protocol's completeness plus the
// titles Apply copied out.
TCddbResult TCddbForm::Result() const {
    if (FMbResult)
        return *FMbResult;
    TCddbResult result;
    result.Complete = FProtocol.Result().Complete;
    result.DiscTitle = ResultDiscTitle;
    result.Titles = ResultTitles;
    return result;
}

// The host is set after BeginCddb, which only starts the 2-second timer; STimerTimer reads FHost
// and FPort when the timer fires, so they are in place before the connection opens.
void TCddbForm::FormShow() {
    if (MusicBrainz) {
        Log("MusicBrainz: disc id " + FMbDiscId);
        MusicBrainz->Lookup(FMbDiscId, FMbToc, FMbTrackCount);
    } else {
        BeginCddb();
    }
    if (!CddbServerOverride.Host.empty()) {
        FHost = CddbServerOverride.Host;
        FPort = CddbServerOverride.Port;
    } else {
        FHost = CddbServers[CddbServerIndex()];
        FPort = kCddbPort;
    }
}

// No socket exists yet, so any lines the first step would send are dropped; only its log and
// status take effect.
void TCddbForm::BeginCddb() {
    Apply(FProtocol.Begin(), nullptr);
    STimer->start();
}

void TCddbForm::MusicBrainzLookupEnd(const TMbLookupEnd& end) {
    if (FEnded)
        return;
    Log(end.Status);
    if (!end.Found) {
        BeginCddb();
        // The reason stays in view until the CDDB lookup reports its own progress.
        status->setText(QString::fromStdString(end.Status));
        return;
    }
    const std::vector<TMbRelease>& releases = end.Reply.Releases;
    // A single release is taken without the chooser.
    if (releases.size() == 1) {
        TakeRelease(releases.front());
        return;
    }
    status->setText(QString::fromStdString(end.Status));
    for (const TMbRelease& release : releases)
        Form2->AddLine(MbChooserLine(release));
    // exec runs a nested event loop; the Cancel button can end the dialog meanwhile, hence the
    // FEnded check after it.
    const bool chosen = Form2->exec() == QDialog::Accepted;
    if (FEnded)
        return;
    const int index = Form2->SelectedIndex();
    // Escape, or an index outside the list, ends the dialog with cancel.
    if (!chosen || index < 0 || static_cast<size_t>(index) >= releases.size()) {
        EndDialog(QDialog::Rejected);
        return;
    }
    TakeRelease(releases[static_cast<size_t>(index)]);
}

void TCddbForm::TakeRelease(const TMbRelease& release) {
    TCddbResult result;
    result.Complete = true;
    // An artist "A" and title "B" give the disc title "A / B".
    result.DiscTitle = release.Artist + " / " + release.Title;
    result.Artist = release.Artist;
    result.Title = release.Title;
    result.Titles = release.Titles;
    result.ReleaseId = release.Id;
    FMbResult = result;
    // The public fields are filled too, so they agree with Result().
    ResultDiscTitle = result.DiscTitle;
    ResultTitles = result.Titles;
    Log("MusicBrainz: release " + release.Id);
    // The dialog stays open until MusicBrainzCoverEnd reports.
    if (release.FrontArt && MusicBrainz) {
        status->setText("Fetching the cover ...");
        MusicBrainz->FetchCover(release.Id);
        return;
    }
    EndDialog(QDialog::Accepted);
}

// The outcome is only logged; the dialog ends with OK whether or not the cover came.
void TCddbForm::MusicBrainzCoverEnd(bool, const std::string& text) {
    if (FEnded)
        return;
    Log(text);
    EndDialog(QDialog::Accepted);
}

void TCddbForm::STimerTimer() {
    STimer->stop();
    // CddbClient is null after the Cancel button, so a timer tick left over does nothing.
    if (FEnded || !CddbClient)
        return;
    CddbClient->SetHost(FHost);
    CddbClient->SetPort(FPort);
    try {
        CddbClient->Open();
    } catch (const ELineClientError&) {
        // An Open that throws becomes the protocol's open-failed step, with nowhere to send lines.
        Apply(FProtocol.OpenFailed(), nullptr);
    }
}

void TCddbForm::CddbClientConnect(TLineSocket& socket) {
    // The socket is recorded only for a successful connect; the protocol still sees the error code
    // either way.
    if (socket.ErrorCode() == 0)
        CddbLookup.CddbSocket = &socket;
    Apply(FProtocol.Connected(socket.ErrorCode()), &socket);
}

void TCddbForm::CddbClientTimeOut(TLineSocket& socket) {
    Apply(FProtocol.TimedOut(socket.ErrorCode()), &socket);
}

void TCddbForm::CddbClientDisconnect() {
    // Cleared before the FEnded check, so the shared state drops the closed socket even after the
    // dialog ended.
    CddbLookup.CddbSocket = nullptr;
    if (FEnded)
        return;
    Apply(FProtocol.Disconnected(), nullptr);
}

void TCddbForm::CddbClientLineReceived(TLineSocket& socket, const std::string& line) {
    if (FEnded)
        return;
    Apply(FProtocol.LineReceived(line), &socket);
}

// Order matters: log and status first, then the lines to send, then the result copy, then the
// chooser or the end.
void TCddbForm::Apply(const TCddbStep& step, TLineSocket* socket) {
    for (const std::string& text : step.Log)
        Log(text);
    for (const std::string& text : step.Statuses)
        status->setText(QString::fromStdString(text));
    if (socket)
        for (const std::string& text : step.Send)
            socket->WriteLine(text);
    // The result is copied whenever the protocol is complete or the step ends with OK, so Result()
    // and the public fields see the titles.
    if (FProtocol.Result().Complete || step.End == TCddbEnd::Ok) {
        const TCddbResult result = FProtocol.Result();
        ResultTitles = result.Titles;
        ResultDiscTitle = result.DiscTitle;
    }
    // The choice is fed back to the protocol and its step applied on the same socket; the return
    // keeps this step's own end from being acted on.
    if (step.Choose) {
        for (const std::string& match : FProtocol.Lookup().MatchLines)
            Form2->AddLine(match);
        std::optional<std::string> chosen;
        // Escape leaves chosen empty, which the protocol receives as no choice.
        if (Form2->exec() == QDialog::Accepted)
            chosen = Form2->SelectedLine();
        if (FEnded)
            return;
        Apply(FProtocol.Chosen(chosen), socket);
        return;
    }
    switch (step.End) {
    case TCddbEnd::None:
        break;
    case TCddbEnd::Ok:
        EndDialog(QDialog::Accepted);
        break;
    case TCddbEnd::PauseCancel:
        PauseAndCancel();
        break;
    case TCddbEnd::Cancel:
        EndDialog(QDialog::Rejected);
        break;
    }
}

void TCddbForm::TransparentButton1Click() {
    // The client is closed and freed before EndDialog, so EndDialog, the timer and later notices
    // find no client.
    STimer->stop();
    if (MusicBrainz)
        MusicBrainz->Cancel();
    if (CddbLookup.CddbSocket == CddbClient.get())
        CddbLookup.CddbSocket = nullptr;
    if (CddbClient) {
        CddbClient->Close();
        CddbClient.reset();
    }
    EndDialog(QDialog::Rejected);
}

void TCddbForm::Log(const std::string& text) {
    QString line = QString::fromStdString(text);
    // Lengths are in QString units: a 2000-unit line keeps its first 1024.
    if (line.size() > kLogLineLength)
        line.truncate(kLogLineLength);
    Memo1->appendPlainText(line);
}

void TCddbForm::PauseAndCancel() {
    if (FEnded)
        return;
    // Paint the new status, then hold it for the user to read.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (PauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(PauseMs));
    EndDialog(QDialog::Rejected);
}

void TCddbForm::EndDialog(int result) {
    if (FEnded)
        return;
    // FEnded is set before the client is closed or MusicBrainz cancelled, so any notice those
    // calls raise finds the dialog already ended.
    FEnded = true;
    STimer->stop();
    if (MusicBrainz)
        MusicBrainz->Cancel();
    if (CddbClient)
        CddbClient->Close();
    if (CddbLookup.CddbSocket == CddbClient.get())
        CddbLookup.CddbSocket = nullptr;
    done(result);
}

void TCddbForm::closeEvent(QCloseEvent* event) {
    // No close box: the dialog ends by the server, an error or Cancel.
    if (!FEnded)
        event->ignore();
}

void TCddbForm::keyPressEvent(QKeyEvent* event) {
    // Escape does not end the dialog behind the protocol's back; Cancel does.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}
