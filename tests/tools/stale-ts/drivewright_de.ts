<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>Stale</name>
    <message>
        <source>A text the code dropped</source>
        <translation>Ein Text, den der Code nicht mehr hat</translation>
    </message>
</context>
</TS>
