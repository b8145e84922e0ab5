/*
 * Builds a sheet that edits page and story properties and turns the differences into one document
 * change. The constructor copies the current values into the fields and settles which story the
 * sheet is about. Applying compares the fields with the document as it is then, collects one
 * request per property group, and has the session translate them all into changes before a single
 * transaction is sent. An error on the way is shown in the sheet, which stays open; otherwise the
 * dismiss callback closes it.
 */
#include "collaboration/PublicationPages.h"

#include "collaboration/PlainLabel.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "model/StoryPagination.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevant::collaboration {

namespace {

constexpr int maxFirstNumber = 99999;

// A stored first number as the field shows it: 1 when missing or not finite, else its
// integer part held to the field's range.
int firstNumber(const QJsonObject& page)
{
    // A stored 12.9 shows as 12, and 250000 as 99999. Clamping before the cast matters, since
    // casting a double outside the range of int is undefined.
    const double value = number(page, u"sectionNumber", 1);
    if (!std::isfinite(value))
        return 1;
    return int(std::clamp(std::trunc(value), double(-maxFirstNumber), double(maxFirstNumber)));
}

} // namespace

PublicationPages::PublicationPages(EditorModel* model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss))
{
    setMinimumSize(380, 320);
    resize(460, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);

    auto* header = new QHBoxLayout;
    header->addWidget(sheetTitle(QStringLiteral("Pages and Sections"), this));
    header->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* applyButton = new QPushButton(QStringLiteral("Apply"), this);
    applyButton->setObjectName(QStringLiteral("apply"));
    applyButton->setDefault(true);
    applyButton->setAutoDefault(true);
    header->addWidget(cancel);
    header->addWidget(applyButton);
    layout->addLayout(header);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(applyButton, &QPushButton::clicked, this, &PublicationPages::apply);

    // Read once: the fields are not refreshed while the sheet stays open.
    const QJsonObject page = model ? model->page() : QJsonObject();
    const QString pageID = model ? model->pageID() : QString();
    // Settled once here, so apply() works on the story that was selected when the sheet was built,
    // even if the selection changes meanwhile. It is also what decides whether the flow box exists
    // at all.
    m_story = story();

    auto* form = new QFormLayout;
    m_parent = new QComboBox(this);
    m_parent->setObjectName(QStringLiteral("parent"));
    m_parent->addItem(QStringLiteral("None"), QString());
    if (model)
        for (const LayerItem& item : model->pages()) {
            // A page cannot be its own parent, and pages that have a parent themselves are left
            // out of the choices.
            if (item.id == pageID || !text(item.values, u"parentPage").isEmpty())
                continue;
            m_parent->addItem(text(item.values, u"name", QStringLiteral("Untitled")), item.id);
        }
    // The items carry page ids as data and names only as text, so pages with equal names stay
    // distinct. A page without a parent matches "None", which holds an empty id.
    const int chosen = m_parent->findData(text(page, u"parentPage"));
    m_parent->setCurrentIndex(std::max(chosen, 0));
    if (chosen < 0 && !text(page, u"parentPage").isEmpty()) {
        // A parent the list does not offer stays chosen until the user picks another.
        m_parent->addItem(text(page, u"parentPage"), text(page, u"parentPage"));
        // The added item holds the stored id as its data, so apply() sees no difference and leaves
        // the parent alone unless the user changes it.
        m_parent->setCurrentIndex(m_parent->count() - 1);
    }
    form->addRow(plainLabel(QStringLiteral("Parent Page"), this), m_parent);

    m_section = new QCheckBox(QStringLiteral("Start a numbered section here"), this);
    m_section->setObjectName(QStringLiteral("section"));
    m_section->setChecked(flag(page, u"sectionStart"));
    form->addRow(m_section);
    m_sectionFields = new QWidget(this);
    m_sectionFields->setObjectName(QStringLiteral("sectionFields"));
    auto* fields = new QFormLayout(m_sectionFields);
    fields->setContentsMargins(0, 0, 0, 0);
    m_heading = new QLineEdit(text(page, u"sectionHeader"), m_sectionFields);
    m_heading->setObjectName(QStringLiteral("heading"));
    fields->addRow(plainLabel(QStringLiteral("Running header"), m_sectionFields), m_heading);
    m_number = new QSpinBox(m_sectionFields);
    m_number->setObjectName(QStringLiteral("number"));
    m_number->setRange(-maxFirstNumber, maxFirstNumber);
    m_number->setValue(firstNumber(page));
    fields->addRow(plainLabel(QStringLiteral("First page number"), m_sectionFields), m_number);
    // The box was ticked before the connection below exists, so the first visibility has to be set
    // by hand.
    m_sectionFields->setVisible(m_section->isChecked());
    form->addRow(m_sectionFields);
    connect(m_section, &QCheckBox::toggled, m_sectionFields, &QWidget::setVisible);

    // m_flow stays null without a story, and apply() tests it before use. A story is only found
    // through a model, so the model needs no check of its own in this block.
    if (m_story) {
        m_flow = new QCheckBox(QStringLiteral("Add pages when this story overflows"), this);
        m_flow->setObjectName(QStringLiteral("flow"));
        const QJsonValue node = model->document().value(*m_story);
        m_flow->setChecked(node.isObject() && flag(node.toObject(), u"autoPaginate"));
        form->addRow(m_flow);
    }
    layout->addLayout(form);

    m_messageLine = plainLabel(QString(), this);
    m_messageLine->setObjectName(QStringLiteral("message"));
    m_messageLine->setWordWrap(true);
    QPalette red = m_messageLine->palette();
    red.setColor(QPalette::WindowText, QColor(0xD0, 0x21, 0x21));
    m_messageLine->setPalette(red);
    m_messageLine->hide();
    layout->addWidget(m_messageLine);
    layout->addStretch(1);
}

std::optional<QString> PublicationPages::story() const
{
    if (!m_model)
        return std::nullopt;
    const std::optional<QString> id = m_model->selection();
    const std::optional<QJsonObject> node = m_model->selected();
    if (!id || !node || text(*node, u"kind") != u"text")
        return std::nullopt;
    // A frame "B" whose textFlowRoot is "A" yields "A", so any linked frame of a flow leads to the
    // same story. An empty root means the node stands for itself.
    const QString root = text(*node, u"textFlowRoot");
    return root.isEmpty() ? *id : root;
}

// Keeps the text for message() as well as for the label; an empty message hides the line so that
// it takes no room.
void PublicationPages::showMessage(const QString& message)
{
    m_message = message;
    m_messageLine->setText(message);
    m_messageLine->setVisible(!message.isEmpty());
}

// Works in three stages: list the requests, compute all their changes, then submit. Nothing
// reaches the document before the last stage, which is why an early return in the first two leaves
// it as it was.
void PublicationPages::apply()
{
    if (!m_model)
        return;
    EditorModel& model = *m_model;
    const QJsonObject document = model.document();
    const QString pageID = model.pageID();
    const QJsonObject page = document.value(pageID).toObject();

    QList<QJsonObject> requests;
    const QString parent = m_parent->currentData().toString();
    if (parent != text(page, u"parentPage"))
        requests.append({{QStringLiteral("action"), QStringLiteral("parent")}, {QStringLiteral("source"), parent}});
    const bool section = m_section->isChecked();
    // Sent whenever the section is on or was on, without comparing header or number here.
    // Unticking a stored section therefore sends enabled = false, while a page that never had one
    // and stays unticked sends nothing.
    if (section || flag(page, u"sectionStart"))
        requests.append({{QStringLiteral("action"), QStringLiteral("section")},
                         {QStringLiteral("header"), m_heading->text()},
                         {QStringLiteral("number"), m_number->value()},
                         {QStringLiteral("enabled"), section}});
    const bool flow = m_flow && m_flow->isChecked();
    if (m_story) {
        const QJsonValue node = document.value(*m_story);
        // With autoPaginate stored as true and the box ticked there is no request; unticking it
        // makes one. If the story's node is missing from the document, only a ticked box asks for
        // anything.
        if ((!node.isObject() && flow) || (node.isObject() && flag(node.toObject(), u"autoPaginate") != flow))
            requests.append({{QStringLiteral("action"), QStringLiteral("flow")},
                             {QStringLiteral("frame"), *m_story},
                             {QStringLiteral("enabled"), flow}});
    }
    // Tested before the view-only check, so a sheet with nothing to request closes quietly on a
    // view-only document instead of showing an error.
    if (requests.isEmpty()) {
        if (m_dismiss)
            m_dismiss();
        return;
    }
    // The model drops a command it cannot take without a word: say so and stay open.
    if (model.readOnly()) {
        showMessage(QStringLiteral("This document is view-only."));
        return;
    }
    QJsonArray changes;
    try {
        // The loop takes a copy of each request in order to add the page id. Each is computed
        // against the same snapshot, so a later request does not see the changes of an earlier
        // one.
        for (QJsonObject request : requests) {
            request.insert(QStringLiteral("page"), pageID);
            const QJsonArray list = model.session().publication(QStringLiteral("pageChanges"), document, request);
            for (const QJsonValue& change : list)
                changes.append(change);
        }
    } catch (const BrevantError& error) {
        // Changes gathered from earlier requests are dropped with the local list, so a failure in
        // the third request also keeps the first two from being applied.
        showMessage(error.message());
        return;
    }
    // The session may answer requests with no changes at all; an empty transaction is not sent
    // then, and the sheet still closes.
    if (!changes.isEmpty())
        model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                  {QStringLiteral("label"), QStringLiteral("Pages and sections")},
                                  {QStringLiteral("changes"), changes}});
    // A story switched to adding pages does so now if it already overflows.
    if (m_story && flow)
        paginateStory(model, *m_story);
    if (m_dismiss)
        m_dismiss();
}

} // namespace brevant::collaboration
