// A plain browser over the guide's Markdown pages; links between pages work.
#include "shell/ui/HelpWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>

namespace lv {
namespace {

// Esc closes the guide, as it closes a dialog.
class GuideBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    // Esc together with a modifier is passed on to the browser like any other key.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }
};

}  // namespace

// Returns the first candidate that holds an index.md, so the environment variable wins over the
// installed folders. An unset variable gives an empty string and is skipped; an empty result means
// that no guide was found.
QString UserGuideFolder() {
    QDir app(QCoreApplication::applicationDirPath());
    const QStringList candidates = {
        qEnvironmentVariable("KOVAX_DOCS"),
        app.filePath("../share/lanvista/docs"),
        app.filePath("../docs"),
#ifdef LANVISTA_DOCS_DIR
        QStringLiteral(LANVISTA_DOCS_DIR),
#endif
    };
    for (const QString& c : candidates)
        if (!c.isEmpty() && QFileInfo::exists(c + "/index.md")) return QDir(c).absolutePath();
    return {};
}

// The window deletes itself when closed, so the returned pointer must not be kept beyond that.
// Qt::Window makes it a separate window although it has a parent.
QWidget* OpenUserGuide(QWidget* parent, const QString& page) {
    auto* browser = new GuideBrowser(parent);
    browser->setWindowFlag(Qt::Window);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setObjectName("UserGuide");
    browser->setWindowTitle("Lanvista Help");
    browser->setOpenExternalLinks(true);
    browser->resize(760, 640);
    QString folder = UserGuideFolder();
    QString file = folder + "/" + page;
    // A page missing from a folder that was found falls back to the contents page.
    if (!folder.isEmpty() && !QFileInfo::exists(file)) file = folder + "/index.md";
    if (folder.isEmpty())
        browser->setPlainText(
            "The user guide was not found. It is installed beside the program in share/lanvista/docs.");
    else
        browser->setSource(QUrl::fromLocalFile(file), QTextDocument::MarkdownResource);
    browser->show();
    return browser;
}

}  // namespace lv
