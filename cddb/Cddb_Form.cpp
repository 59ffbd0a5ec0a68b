#include "cddb/Cddb_Form.h"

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

// The first three characters of line are code (a shorter line begins with nothing).
bool BeginsWith(const std::string& line, const char* code) {
    return line.size() >= 3 && line.compare(0, 3, code) == 0;
}

// Lines the protocol log keeps (older ones scroll away), and the characters it keeps of each.
constexpr int kLogLines = 1000;
constexpr int kLogLineLength = 1024;

} // namespace

int CddbServerIndex() {
    return ReadCddbServerIndex();
}

TCddbForm::TCddbForm(const TCdToc& toc, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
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
    Memo1->setGeometry(4, 130, 277, 155);
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(kLogLines);

    STimer = new QTimer(this);
    STimer->setObjectName("STimer");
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

    // FormCreate.
    ResetCddbSession();
    CddbLookup.CddbTrackCount = static_cast<int32_t>(toc.Count());
    CddbLookup.QueryArgs = BuildQueryArgs(toc);
    FPort = kCddbPort;
    Form2 = new TForm2(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TCddbForm::~TCddbForm() {
    if (CddbLookup.CddbSocket == CddbClient.get())
        CddbLookup.CddbSocket = nullptr;
}

void TCddbForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TCddbForm::FormShow() {
    status->setText("Connecting ...");
    CddbLookup.CddbState = csConnecting;
    STimer->start();
    if (!CddbServerOverride.Host.empty()) {
        FHost = CddbServerOverride.Host;
        FPort = CddbServerOverride.Port;
    } else {
        FHost = CddbServers[CddbServerIndex()];
        FPort = kCddbPort;
    }
}

void TCddbForm::STimerTimer() {
    STimer->stop();
    if (FEnded || !CddbClient)
        return;
    CddbClient->SetHost(FHost);
    CddbClient->SetPort(FPort);
    try {
        CddbClient->Open();
    } catch (const ELineClientError&) {
        status->setText("Connection error.");
        PauseAndCancel();
    }
}

void TCddbForm::CddbClientConnect(TLineSocket& socket) {
    if (socket.ErrorCode() != 0) {
        status->setText("Connection error.");
        PauseAndCancel();
        return;
    }
    CddbLookup.CddbSocket = &socket;
    status->setText("Connected ... waiting for reply.");
}

void TCddbForm::CddbClientTimeOut(TLineSocket& socket) {
    if (socket.ErrorCode() == 0)
        return;
    status->setText("Connection error.");
    PauseAndCancel();
}

void TCddbForm::CddbClientDisconnect() {
    status->setText("IDLE");
    CddbLookup.CddbState = csIdle;
    CddbLookup.CddbSocket = nullptr;
    ResultTitles = CddbLookup.CddbTitles;
    ResultDiscTitle = CddbLookup.MatchDiscTitle;
    EndDialog(QDialog::Accepted);
}

void TCddbForm::CddbClientLineReceived(TLineSocket& socket, const std::string& line) {
    if (FEnded)
        return;
    const std::string L = DecodeServerText(line);
    TCddbLookup& S = CddbLookup;
    Log("> " + L);

    // 1. The greeting: say hello.
    if (S.CddbState == csConnecting && BeginsWith(L, "201")) {
        status->setText("Handshaking...");
        const std::string hello = CddbHelloLine();
        Log("< " + hello);
        socket.WriteLine(hello);
        S.CddbState = csHello;
    }
    // 2. The hello was accepted: ask for the disc.
    if (S.CddbState == csHello && BeginsWith(L, "200")) {
        status->setText("Querying ...");
        Log("< cddb query " + S.QueryArgs);
        socket.WriteLine("cddb query " + S.QueryArgs);
        S.CddbState = csQuery;
        return;
    }
    // 3. The reply to the query.
    if (S.CddbState == csQuery) {
        if (BeginsWith(L, "200")) {
            // An exact match: read it at once; this line becomes the entry's first line below.
            status->setText("Querying ...");
            S.CddbState = csEntry;
            SendReadCommand(L, true);
        }
        if (BeginsWith(L, "211")) {
            S.CddbState = csMatches;
            S.MatchLines.clear();
            return;
        }
        if (BeginsWith(L, "202")) {
            status->setText("Disc not found.");
            PauseAndCancel();
            return;
        }
    }
    // 4. A list of inexact matches, up to ".".
    if (S.CddbState == csMatches) {
        if (L == ".") {
            for (const std::string& match : S.MatchLines)
                Form2->AddLine(match);
            if (Form2->exec() != QDialog::Accepted) {
                EndDialog(QDialog::Rejected);
                return;
            }
            S.CddbState = csEntry;
            SendReadCommand(Form2->SelectedLine(), false);
            return;
        }
        if (S.MatchLines.size() < TCddbLookup::kMaxMatchLines)
            S.MatchLines.push_back(L);
    }
    // 5. The entry, up to ".".
    if (S.CddbState == csEntry) {
        status->setText("Downloading data ...");
        if (L != ".") {
            if (S.EntryLines.size() < TCddbLookup::kMaxEntryLines &&
                S.EntryBytes + L.size() <= TCddbLookup::kMaxEntryBytes) {
                S.EntryLines.push_back(L);
                S.EntryBytes += L.size();
            } else {
                FEntryTooLong = true; // no real entry is this long: it will not be stored
            }
        } else {
            S.CddbState = csDone;
            socket.WriteLine("quit");
            S.CddbTitles = ExtractTitles(S.EntryLines, S.CddbTrackCount);
            ResultTitles = S.CddbTitles;
            ResultDiscTitle = S.MatchDiscTitle;
            FComplete = !FEntryTooLong;
        }
    }
    // 6. and 7., in every state.
    if (BeginsWith(L, "500")) {
        status->setText("Syntax error in protocol.");
        PauseAndCancel();
        return;
    }
    if (BeginsWith(L, "433")) {
        status->setText("Server Full. Try again later !");
        PauseAndCancel();
        return;
    }
}

void TCddbForm::TransparentButton1Click() {
    STimer->stop();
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
    FEnded = true;
    STimer->stop();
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
