#pragma once

// Published properties of the observable models. Every assignment of a new value first
// emits the model's willChange() (observers read the old state there), then stores the
// value and emits <name>Changed(); a value equal to the stored one changes nothing and
// emits nothing. Observed setters, defined by the model, keep the same rule. moc expands these macros, so the properties and signals are
// ordinary Qt ones. The class must declare `Q_SIGNAL void willChange();`.

// A Qt property with a plain setter.
#define BREVANT_PUBLISHED(Type, name, setter)                                                                          \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                      \
    void setter(const Type& value)                                                                                     \
    {                                                                                                                  \
        if (m_##name == value)                                                                                         \
            return;                                                                                                    \
        Q_EMIT willChange();                                                                                           \
        m_##name = value;                                                                                              \
        Q_EMIT name##Changed();                                                                                        \
    }                                                                                                                  \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:

// A Qt property whose setter (defined by the model) runs an observer.
#define BREVANT_PUBLISHED_OBSERVED(Type, name, setter)                                                                 \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                      \
    void setter(const Type& value);                                                                                    \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:

// A published value of a type that is not a Qt property type (values of other features
// held by the model); same notifications, no property.
#define BREVANT_PUBLISHED_VALUE(Type, name, setter)                                                                    \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                      \
    void setter(const Type& value)                                                                                     \
    {                                                                                                                  \
        if (m_##name == value)                                                                                         \
            return;                                                                                                    \
        Q_EMIT willChange();                                                                                           \
        m_##name = value;                                                                                              \
        Q_EMIT name##Changed();                                                                                        \
    }                                                                                                                  \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:

// An observed Qt property whose change signal has a name of its own.
#define BREVANT_PUBLISHED_OBSERVED_NOTIFY(Type, name, setter, notify)                                                  \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY notify)                                                         \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                      \
    void setter(const Type& value);                                                                                    \
    Q_SIGNAL void notify();                                                                                            \
                                                                                                                       \
private:
