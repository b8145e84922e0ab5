<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="da">
<context>
    <name>NewDocumentState</name>
    <message>
        <source>Colour, sketch and linework layers</source>
        <translation>Farve, skitse og streg</translation>
    </message>
    <message>
        <source>Include starter layout</source>
        <translation>Medtag startlayout</translation>
    </message>
</context>
<context>
    <name>TemplateStyle</name>
    <message>
        <source>en</source>
        <comment>language code</comment>
        <extracomment>The code of the language new documents&apos; texts are written in (&quot;da&quot; in Danish).</extracomment>
        <translation>da</translation>
    </message>
    <message>
        <source>Form &amp; Feeling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exhibition poster</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blank</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A4 · 210 × 297 mm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Square Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2048 × 2048 px</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sunday Table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Café menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Monthly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Editorial cover</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Studio Practice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Business card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Perspectives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eight-page booklet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something Good</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Social announcement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pitch deck</source>
        <translation>Præsentation</translation>
    </message>
    <message>
        <source>4 slides · 16:9</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Numbered list</source>
        <translation>Nummereret liste</translation>
    </message>
    <message>
        <source>To-do list</source>
        <translation>Opgaver</translation>
    </message>
    <message>
        <source>Checklist</source>
        <translation>Tjekliste</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Tabel</translation>
    </message>
    <message>
        <source>Project plan</source>
        <translation>Projektplan</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Month or year</source>
        <translation>Måned eller år</translation>
    </message>
    <message>
        <source>A Little Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Landing page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set size in mm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set size in pixels</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WorkspaceSection</name>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My Documents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Templates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recently Used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Social Media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Presentation</source>
        <translation>Præsentation</translation>
    </message>
    <message>
        <source>Tables</source>
        <translation>Tabeller</translation>
    </message>
    <message>
        <source>AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Booklets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SoMe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Booklet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>brevant::EditorModel</name>
    <message>
        <source>Vectorise Image…</source>
        <translation>Vektorisér billede…</translation>
    </message>
    <message>
        <source>Vectorise Text</source>
        <translation>Vektorisér tekst</translation>
    </message>
</context>
<context>
    <name>brevant::LayoutSettings</name>
    <message>
        <source>Month</source>
        <translation>Måned</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>År</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>Periode</translation>
    </message>
    <message numerus="yes">
        <source>%n month(s)</source>
        <translation>
            <numerusform>%n måned</numerusform>
            <numerusform>%n måneder</numerusform>
        </translation>
    </message>
</context>
</TS>
