#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <array>
#include <optional>

namespace brevant {

class EditorModel;

// The help topics of the user guide and the rule that picks the one that fits what
// the user is doing in an editor. Each topic is found in the help book under the
// anchor "brevant-" followed by its raw value.
namespace BrevantHelp {

enum class Topic {
    firstDesign,
    workspace,
    pages,
    images,
    text,
    fonts,
    multilingual,
    vectors,
    shapes,
    gradients,
    effects,
    groups,
    masks,
    comments,
    sharing,
    branches,
    preview,
    exportFiles,
    grids,
    ai,
    vectorise,
    shortcuts,
    rastrel
};
inline constexpr std::array allTopics{
    Topic::firstDesign,  Topic::workspace, Topic::pages,     Topic::images,    Topic::text,    Topic::fonts,
    Topic::multilingual, Topic::vectors,   Topic::shapes,    Topic::gradients, Topic::effects, Topic::groups,
    Topic::masks,        Topic::comments,  Topic::sharing,   Topic::branches,  Topic::preview, Topic::exportFiles,
    Topic::grids,        Topic::ai,        Topic::vectorise, Topic::shortcuts, Topic::rastrel};

inline const QString kBook = QStringLiteral("com.brevant.hosted.help");

QString rawValue(Topic topic);
std::optional<Topic> fromRawValue(const QString& raw);
QString anchor(Topic topic);

// The topic for an editor (none: the key window shows no document).
Topic topic(EditorModel* model);

// The page of the installed help book that holds an anchor; none when no page does.
std::optional<QString> pageOf(const QString& anchor);

// Shows the help book at an anchor of the book `book`; the book's first page without
// an anchor. An unknown book or anchor shows the viewer's own "not found" page.
void open(const std::optional<QString>& anchor = std::nullopt, const QString& book = kBook);
inline void open(Topic topic) { open(anchor(topic)); }

} // namespace BrevantHelp

// The round question-mark button that panels place beside their titles. Its topic and
// label may change at any time; a click opens the topic current at that moment.
class BrevantHelpButton : public QPushButton {
    Q_OBJECT

public:
    BrevantHelpButton(BrevantHelp::Topic topic, const QString& label, QWidget* parent = nullptr);
    BrevantHelp::Topic topic() const { return m_topic; }
    void setTopic(BrevantHelp::Topic topic) { m_topic = topic; }
    void setLabel(const QString& label);

private:
    BrevantHelp::Topic m_topic;
};

} // namespace brevant
