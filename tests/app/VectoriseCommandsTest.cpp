// The Layer menu's vectorise commands: their titles and states, and a drawing chosen in
// the file dialog opening the trace sheet.
#include "app/CommandTable.h"
#include "app/EditorSheets.h"
#include "canvas/VectorEditing.h"
#include "inspector/TracePanel.h"
#include "model/OperationFixtures.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

using namespace brevant;
using namespace brevant::test;

namespace {

// One image and one text layer, so a selection can be a single image, a mixture or nothing that
// can be traced.
const char* const kLayers = R"({
  "photo": {"kind": "image", "order": 1, "x": 10, "y": 10, "width": 50, "height": 50},
  "label": {"kind": "text", "order": 2, "x": 100, "y": 10, "width": 50, "height": 20}
})";

// The trace sheet and the vectorising feature, as start-up registers them.
struct Registered {
    // These registrations are global. The destructor takes them back, so each test decides for
    // itself whether the trace sheet exists. Declare it before the models, so that it is destroyed
    // after them.
    Registered()
    {
        registerVectorEditing();
        EditorSheets::registerPanel(SheetKind::trace, [](EditorModel* model, QWidget* parent) -> QWidget* {
            return new TracePanel(model, parent);
        });
    }
    ~Registered()
    {
        EditorSheets::unregisterPanel(SheetKind::trace);
        EditingServices::setContextMenuFeatures(nullptr);
        EditorServices::setShapeEditing(nullptr);
    }
};

// Opens the two layers on page p1 with the given selection. With a role the model also gets a fake
// live connection of that role, which is handed out through keep; keep is written without a check,
// so a role must come with it.
std::unique_ptr<EditorModel> open(std::initializer_list<const char*> selection, const char* role = nullptr,
                                  std::shared_ptr<FakeConnection>* keep = nullptr)
{
    auto model = std::make_unique<EditorModel>(pageDocument(kLayers));
    model->choosePage(QStringLiteral("p1"), false);
    model->select(idSet(selection));
    if (role) {
        auto connection = std::make_shared<FakeConnection>();
        connection->currentRole = QString::fromUtf8(role);
        model->setLive(connection);
        *keep = connection;
    }
    return model;
}

} // namespace

TEST(VectoriseCommands, TitlesAndStatesFollowTheSelection)
{
    Registered registered;
    std::shared_ptr<FakeConnection> connection;
    const struct {
        const char* name;
        std::unique_ptr<EditorModel> model;
        const char* title;
        // The expected enabled state of layer.vectorise; the next field is that of
        // layer.vectoriseDrawing.
        bool selection;
        bool drawing;
    } cases[] = {
        {"one image", open({"photo"}), "Vectorise Image…", true, true},
        {"nothing selected", open({}), "Vectorise Selection", false, true},
        {"an image and text", open({"photo", "label"}), "Vectorise Selection", false, true},
        {"read-only", open({"photo"}, "viewer", &connection), "Vectorise Selection", false, false},
    };
    // The title names the image only when exactly one image is selected and can be edited: the
    // viewer row has the same selection as the first but gets the general title. The drawing
    // command needs no selection, only a document that may be changed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandState vectorise = CommandTable::state(QStringLiteral("layer.vectorise"), c.model.get());
        EXPECT_EQ(vectorise.title, QString::fromUtf8(c.title));
        EXPECT_EQ(vectorise.enabled, c.selection);
        // A selection that does not suit disables the command but does not hide it.
        EXPECT_TRUE(vectorise.visible);
        const CommandState drawing = CommandTable::state(QStringLiteral("layer.vectoriseDrawing"), c.model.get());
        EXPECT_EQ(drawing.title, QStringLiteral("Vectorise Drawing…"));
        EXPECT_EQ(drawing.enabled, c.drawing);
    }
    // The state can be asked for without a model, as when no document is open.
    EXPECT_FALSE(CommandTable::state(QStringLiteral("layer.vectoriseDrawing"), nullptr).enabled);

    auto model = open({"photo"});
    CommandTable::find(QStringLiteral("layer.vectorise"))->run(CommandContext{model.get(), nullptr, nullptr});
    EXPECT_TRUE(model->showTrace());
}

TEST(VectoriseCommands, WithoutTheTraceSheetNeitherIsShown)
{
    // Removed explicitly, so the result does not depend on what ran before. Without the sheet the
    // commands are hidden, not just disabled.
    EditorSheets::unregisterPanel(SheetKind::trace);
    auto model = open({"photo"});
    for (const char* id : {"layer.vectorise", "layer.vectoriseDrawing"})
        EXPECT_FALSE(CommandTable::state(QString::fromUtf8(id), model.get()).visible) << id;
}

TEST(VectoriseCommands, AChosenDrawingOpensTheTraceSheetOnIt)
{
    Registered registered;
    // The selected layer is a text, so the sheet can only have got its image from the chosen file.
    auto model = open({"label"});
    const QString file = QStringLiteral(BREVANT_SHARED_TEST_DATA "/trace-logo.png");
    QString message;
    QString confirm;
    // Queued before the command runs, because run() stays inside the modal dialog until it is
    // closed. The timer fires in the dialog's own event loop and answers it from there.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        message = dialog->windowTitle();
        confirm = dialog->labelText(QFileDialog::Accept);
        // Qt's own dialog has a line edit of this name, and typing the full path there works
        // whichever folder is shown. Without it the file is selected through the dialog's
        // interface.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(file);
        else
            dialog->selectFile(file);
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // possible, and as the method is virtual the file dialog's version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    CommandTable::find(QStringLiteral("layer.vectoriseDrawing"))->run(CommandContext{model.get(), nullptr, nullptr});
    EXPECT_EQ(message, QStringLiteral("Choose a drawing to convert into editable paths."));
    EXPECT_EQ(confirm, QStringLiteral("Vectorise"));
    EXPECT_TRUE(model->showTrace());
    // Asserted, since the lines below dereference it.
    ASSERT_TRUE(model->traceImport());
    EXPECT_EQ(model->traceImport()->value(QLatin1StringView("kind")).toString(), QStringLiteral("image"));
    // The layer is named after the file without its extension.
    EXPECT_EQ(model->traceImport()->value(QLatin1StringView("name")).toString(), QStringLiteral("trace-logo"));
    EXPECT_EQ(model->traceImport()->value(QLatin1StringView("naturalWidth")).toDouble(), 480);
}
