// Shows the All Templates shelves in a window of their own, with the previews rendered as
// the application renders them, to look at:
//   shelves_window [SECONDS]
// Run it under xvfb-run and capture the screen; it closes after SECONDS (default 20).
#include "app/Services.h"
#include "app/TemplateShelfView.h"
#include "pages/TemplatePreviews.h"

#include <QApplication>
#include <QBoxLayout>
#include <QScrollArea>
#include <QTimer>

using namespace brevant;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    registerServices();
    const QStringList arguments = QApplication::arguments();
    const int seconds = arguments.size() > 1 ? std::max(1, arguments.at(1).toInt()) : 20;

    QScrollArea window;
    window.setWindowTitle(QStringLiteral("All Templates"));
    window.setWidgetResizable(true);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 20, 28, 20);
    column->setSpacing(18);
    QString selection = QStringLiteral("menu");
    QList<TemplateShelfView*> shelves;
    for (const TemplateShelf& shelf : TemplateShelf::rows(QString())) {
        auto* view = new TemplateShelfView(
            shelf, selection,
            [&shelves](const TemplateStyle& style) {
                for (TemplateShelfView* each : shelves)
                    each->setSelection(style.id);
            },
            14, content);
        shelves.append(view);
        column->addWidget(view);
    }
    column->addStretch();
    window.setWidget(content);
    window.resize(1180, 900);
    window.show();
    QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    return application.exec();
}
