// A window on the Wayland platform that records what a paste gives it, one
// line per event in the file named by its argument:
//
//   ready                    the window has the keyboard focus
//   key MODIFIERS+V TIME     a press of V, the modifiers held, steady-clock ns
//   text TEXT                on Control+V, the clipboard's plain text
//   html HTML                on Control+V, the clipboard's HTML
//   pasted TIME              the clipboard has been read
//
// Line breaks and backslashes in TEXT and HTML are written as \n and \\.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRasterWindow>

#include <chrono>

namespace {

QByteArray escaped(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

QByteArray now()
{
    return QByteArray::number(qint64(std::chrono::steady_clock::now().time_since_epoch().count()));
}

class PasteWindow : public QRasterWindow {
public:
    explicit PasteWindow(const QString& path) : record_(path)
    {
        record_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void focusInEvent(QFocusEvent*) override { write("ready"); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_V)
            return;
        QByteArray modifiers;
        if (event->modifiers() & Qt::ControlModifier)
            modifiers += "Control+";
        if (event->modifiers() & Qt::ShiftModifier)
            modifiers += "Shift+";
        if (event->modifiers() & Qt::AltModifier)
            modifiers += "Alt+";
        if (event->modifiers() & Qt::MetaModifier)
            modifiers += "Super+";
        write("key " + modifiers + "V " + now());
        if (event->modifiers() != Qt::ControlModifier)
            return;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QString text = data ? data->text() : QString();
        const QString html = data ? data->html() : QString();
        write("text " + escaped(text));
        write("html " + escaped(html));
        write("pasted " + now());
    }

private:
    void write(const QByteArray& line) { record_.write(line + "\n"); }

    QFile record_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    PasteWindow window(QString::fromLocal8Bit(argv[1]));
    window.resize(200, 100);
    window.show();
    return app.exec();
}
