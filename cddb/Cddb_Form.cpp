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

// Lines the protocol log keeps (older ones scroll away), and the characters it keeps of each.
constexpr int kLogLines = 1000;
constexpr int kLogLineLength = 1024;

} // namespace

int CddbServerIndex() {
    return ReadCddbServerIndex();
}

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

    // FormCreate: the lookup state was reset and the query text built by FProtocol.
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
    Apply(FProtocol.Begin(), nullptr);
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
        Apply(FProtocol.OpenFailed(), nullptr);
    }
}

void TCddbForm::CddbClientConnect(TLineSocket& socket) {
    if (socket.ErrorCode() == 0)
        CddbLookup.CddbSocket = &socket;
    Apply(FProtocol.Connected(socket.ErrorCode()), &socket);
}

void TCddbForm::CddbClientTimeOut(TLineSocket& socket) {
    Apply(FProtocol.TimedOut(socket.ErrorCode()), &socket);
}

void TCddbForm::CddbClientDisconnect() {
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

void TCddbForm::Apply(const TCddbStep& step, TLineSocket* socket) {
    for (const std::string& text : step.Log)
        Log(text);
    for (const std::string& text : step.Statuses)
        status->setText(QString::fromStdString(text));
    if (socket)
        for (const std::string& text : step.Send)
            socket->WriteLine(text);
    if (FProtocol.Result().Complete || step.End == TCddbEnd::Ok) {
        const TCddbResult result = FProtocol.Result();
        ResultTitles = result.Titles;
        ResultDiscTitle = result.DiscTitle;
    }
    if (step.Choose) {
        for (const std::string& match : FProtocol.Lookup().MatchLines)
            Form2->AddLine(match);
        std::optional<std::string> chosen;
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
