<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AdminRestart</name>
    <message>
        <source>Drivewright was not restarted: administrator rights were not granted.</source>
        <translation>Drivewright wurde nicht neu gestartet: Administratorrechte wurden nicht gewährt.</translation>
    </message>
    <message>
        <source>Drivewright could not be restarted: %1 did not start.</source>
        <translation>Drivewright konnte nicht neu gestartet werden: %1 ließ sich nicht starten.</translation>
    </message>
</context>
<context>
    <name>DriveCombo</name>
    <message>
        <source>No removable drive</source>
        <translation>Kein Wechseldatenträger</translation>
    </message>
    <message>
        <source>No removable drive was found. A card or USB drive put in now appears here.</source>
        <translation>Es wurde kein Wechseldatenträger gefunden. Eine jetzt eingesteckte Karte oder ein USB-Stick erscheint hier.</translation>
    </message>
    <message>
        <source>Drive %1:, size %2, no label</source>
        <translation>Laufwerk %1:, Größe %2, ohne Bezeichnung</translation>
    </message>
    <message>
        <source>Drive %1:, size %2, label %3</source>
        <translation>Laufwerk %1:, Größe %2, Bezeichnung %3</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The drive was removed before the operation finished.</source>
        <translation>Das Laufwerk wurde entfernt, bevor der Vorgang abgeschlossen war.</translation>
    </message>
</context>
<context>
    <name>TAbout_F</name>
    <message>
        <source>By the Drivewright project</source>
        <translation>Vom Drivewright-Projekt</translation>
    </message>
    <message>
        <source>The Drivewright project&apos;s README</source>
        <translation>Die README des Drivewright-Projekts</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Drivewright is a straightforward application that is intended for use with flash cards/USB drives, allowing them to be backed up/restored with ease.</source>
        <translation>Drivewright ist ein einfaches Programm für Speicherkarten und USB-Sticks, mit dem sie sich mühelos sichern und wiederherstellen lassen.</translation>
    </message>
    <message>
        <source>No program on this desktop opens the README; its file is here.</source>
        <translation>Kein Programm auf diesem Desktop öffnet die README; die Datei liegt hier.</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>TCardsProgressDialog</name>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
</context>
<context>
    <name>TFileList_F</name>
    <message>
        <source>Report</source>
        <translation>Bericht</translation>
    </message>
    <message>
        <source>This is a placeholder for the title of this report</source>
        <translation>Platzhalter für den Titel dieses Berichts</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>TKivFilenameEdit</name>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
</context>
<context>
    <name>TKivFrame</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>TKivProgressDialog</name>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 of %2 files</source>
        <translation>%1 von %2 Dateien</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>%1 files/s</source>
        <translation>%1 Dateien/s</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Estimated time remaining:</source>
        <translation>Geschätzte Restzeit:</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>Tfme_Location</name>
    <message>
        <source>&amp;Drive</source>
        <translation>&amp;Laufwerk</translation>
    </message>
    <message>
        <source>D&amp;evice</source>
        <translation>&amp;Gerät</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
</context>
<context>
    <name>TfrmBackupRestore</name>
    <message>
        <source>&amp;Compression:</source>
        <translation>&amp;Komprimierung:</translation>
    </message>
    <message>
        <source>&amp;Decompress</source>
        <translation>&amp;Entpacken</translation>
    </message>
    <message>
        <source>&amp;Verify after writing</source>
        <translation>Nach dem Schreiben &amp;prüfen</translation>
    </message>
    <message>
        <source>Only &amp;used blocks</source>
        <translation>Nur &amp;belegte Blöcke</translation>
    </message>
    <message>
        <source>Read only the blocks the file system (ext2/3/4, FAT, exFAT) uses; the image keeps the drive&apos;s full length, with zeros for the rest.</source>
        <translation>Liest nur die Blöcke, die das Dateisystem (ext2/3/4, FAT, exFAT) belegt; das Abbild behält die volle Länge des Laufwerks, mit Nullen für den Rest.</translation>
    </message>
    <message>
        <source>Ca&amp;ncel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Also restore the same image onto:</source>
        <translation>Dasselbe Abbild &amp;zusätzlich wiederherstellen auf:</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellung</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>&amp;Wiederherstellen</translation>
    </message>
    <message>
        <source>Please specify the &amp;location of the backup to be restored:</source>
        <translation>Bitte geben Sie den &amp;Speicherort der wiederherzustellenden Sicherung an:</translation>
    </message>
    <message>
        <source>Please &amp;select the drive to be restored:</source>
        <translation>Bitte wählen Sie das wiederherzustellende &amp;Laufwerk:</translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>Sicherung</translation>
    </message>
    <message>
        <source>&amp;Backup</source>
        <translation>&amp;Sichern</translation>
    </message>
    <message>
        <source>Please &amp;select the drive to be backed up:</source>
        <translation>Bitte wählen Sie das zu sichernde &amp;Laufwerk:</translation>
    </message>
    <message>
        <source>Please specify &amp;where the backup is to be stored:</source>
        <translation>Bitte geben Sie an, &amp;wo die Sicherung gespeichert werden soll:</translation>
    </message>
    <message>
        <source>S&amp;hrink to contents</source>
        <translation>Auf &amp;Inhalt verkleinern</translation>
    </message>
    <message>
        <source>For a whole card (E:+) whose last partition holds ext2/3/4: the image ends after that partition&apos;s contents and a margin, so it fits a smaller card.</source>
        <translation>Für eine ganze Karte (E:+), deren letzte Partition ext2/3/4 enthält: das Abbild endet nach dem Inhalt dieser Partition und einem Spielraum, sodass es auf eine kleinere Karte passt.</translation>
    </message>
</context>
<context>
    <name>TfrmLimitToRealSize</name>
    <message>
        <source>Limit to Real Size</source>
        <translation>Auf echte Größe begrenzen</translation>
    </message>
    <message>
        <source>Drive %1: is probed again for its real capacity. Then its disk gets a new partition table with one partition up to that size, and a new file system: ALL data on the disk will be lost. You are asked before anything is written.</source>
        <translation>Laufwerk %1: wird erneut auf seine echte Kapazität untersucht. Danach erhält sein Datenträger eine neue Partitionstabelle mit einer Partition bis zu dieser Größe und ein neues Dateisystem: ALLE Daten auf dem Datenträger gehen verloren. Sie werden gefragt, bevor etwas geschrieben wird.</translation>
    </message>
    <message>
        <source>&amp;File system:</source>
        <translation>&amp;Dateisystem:</translation>
    </message>
    <message>
        <source>&amp;Label:</source>
        <translation>&amp;Bezeichnung:</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Please select which operation you wish to carry out:</source>
        <translation>Bitte wählen Sie den gewünschten Vorgang:</translation>
    </message>
    <message>
        <source>&amp;Backup...</source>
        <translation>&amp;Sichern...</translation>
    </message>
    <message>
        <source>&amp;Restore...</source>
        <translation>&amp;Wiederherstellen...</translation>
    </message>
    <message>
        <source>&amp;Erase...</source>
        <translation>&amp;Löschen...</translation>
    </message>
    <message>
        <source>&amp;Verify...</source>
        <translation>&amp;Prüfen...</translation>
    </message>
    <message>
        <source>A&amp;dvanced...</source>
        <translation>&amp;Erweitert...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>Schl&amp;ießen</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>Ü&amp;ber...</translation>
    </message>
    <message>
        <source>Backup a memory card/USB drive</source>
        <translation>Eine Speicherkarte oder einen USB-Stick sichern</translation>
    </message>
    <message>
        <source>Restore a memory card/USB drive</source>
        <translation>Eine Speicherkarte oder einen USB-Stick wiederherstellen</translation>
    </message>
    <message>
        <source>Securely erase the contents of a memory card/USB drive</source>
        <translation>Den Inhalt einer Speicherkarte oder eines USB-Sticks sicher löschen</translation>
    </message>
    <message>
        <source>Verify the capacity of a memory card to determine if it&apos;s a fake or not</source>
        <translation>Die Kapazität einer Speicherkarte prüfen, um festzustellen, ob sie gefälscht ist</translation>
    </message>
    <message>
        <source>Advanced copy (experienced users only)</source>
        <translation>Erweitertes Kopieren (nur für erfahrene Benutzer)</translation>
    </message>
</context>
<context>
    <name>TfrmSecureErase</name>
    <message>
        <source>Secure Erase</source>
        <translation>Sicheres Löschen</translation>
    </message>
    <message>
        <source>Please select the &amp;drive to be securely erased:</source>
        <translation>Bitte wählen Sie das sicher zu löschende &amp;Laufwerk:</translation>
    </message>
    <message>
        <source>Destroy &amp;entire drive&apos;s contents</source>
        <translation>Gesamten Inhalt des Laufwerks &amp;vernichten</translation>
    </message>
    <message>
        <source>This will destroy all data currently stored on the drive, requiring it to be reformatted afterwards</source>
        <translation>Dadurch werden alle derzeit auf dem Laufwerk gespeicherten Daten vernichtet; danach muss es neu formatiert werden</translation>
    </message>
    <message>
        <source>Overwrite &amp;free space</source>
        <translation>&amp;Freien Speicher überschreiben</translation>
    </message>
    <message>
        <source>This option will only overwrite unused space on the drive</source>
        <translation>Überschreibt nur den ungenutzten Platz des Laufwerks</translation>
    </message>
    <message>
        <source>&amp;Unused storage</source>
        <translation>&amp;Ungenutzter Speicher</translation>
    </message>
    <message>
        <source>File s&amp;lack</source>
        <translation>&amp;Datei-Slack</translation>
    </message>
    <message>
        <source>Overwrite &amp;method:</source>
        <translation>Überschreib&amp;methode:</translation>
    </message>
    <message>
        <source>&amp;Passes:</source>
        <translation>Durc&amp;hgänge:</translation>
    </message>
    <message>
        <source>After overwriting</source>
        <translation>Nach dem Überschreiben</translation>
    </message>
    <message>
        <source>&amp;Verify:</source>
        <translation>&amp;Prüfen:</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>last pass</source>
        <translation>letzter Durchgang</translation>
    </message>
    <message>
        <source>every pass</source>
        <translation>jeder Durchgang</translation>
    </message>
    <message>
        <source>&amp;Release blocks afterwards (flash media)</source>
        <translation>&amp;Blöcke danach freigeben (Flash-Speicher)</translation>
    </message>
    <message>
        <source>Release free &amp;blocks afterwards (flash media)</source>
        <translation>Freie Blöcke danach f&amp;reigeben (Flash-Speicher)</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>Über&amp;schreiben</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
</context>
<context>
    <name>TfrmSpeedChart</name>
    <message>
        <source>Speed Chart</source>
        <translation>Geschwindigkeitsdiagramm</translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation>&amp;Speichern...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>SVG image|*.svg|PNG image|*.png</source>
        <translation>SVG-Bild|*.svg|PNG-Bild|*.png</translation>
    </message>
</context>
<context>
    <name>TfrmVerifyCapacity</name>
    <message>
        <source>Verify Capacity</source>
        <translation>Kapazität prüfen</translation>
    </message>
    <message>
        <source>This tool will allow you to verify the *actual* capacity of a drive, and will detect &quot;fake&quot; flash memory cards/USB drives</source>
        <translation>Mit diesem Werkzeug können Sie die *tatsächliche* Kapazität eines Laufwerks prüfen und „gefälschte“ Speicherkarten und USB-Sticks erkennen</translation>
    </message>
    <message>
        <source>WARNING: This tool does a thorough job, and as a result will destroy any data you have on the selected drive, requiring you to reformat it afterwards.</source>
        <translation>WARNUNG: Dieses Werkzeug arbeitet gründlich und vernichtet dabei alle Daten auf dem gewählten Laufwerk; danach müssen Sie es neu formatieren.</translation>
    </message>
    <message>
        <source>Please select the &amp;drive to be verified:</source>
        <translation>Bitte wählen Sie das zu prüfende &amp;Laufwerk:</translation>
    </message>
    <message>
        <source>Perform &amp;quick check</source>
        <translation>&amp;Schnelltest durchführen</translation>
    </message>
    <message>
        <source>Unchecking this checkbox will give a more accurate count of usable bytes available on the drive (to the nearest 512 bytes as opposed to 1MB), but takes longer. Most users should leave this option checked.</source>
        <translation>Ohne diesen Haken wird die Zahl der nutzbaren Bytes des Laufwerks genauer ermittelt (auf 512 Bytes statt auf 1 MB genau), aber es dauert länger. Die meisten Benutzer sollten diese Option eingeschaltet lassen.</translation>
    </message>
    <message>
        <source>&amp;Verify</source>
        <translation>&amp;Prüfen</translation>
    </message>
    <message>
        <source>&amp;Analysis:</source>
        <translation>&amp;Analyse:</translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation>Spei&amp;chern...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>Schl&amp;ießen</translation>
    </message>
    <message>
        <source>Speed c&amp;hart...</source>
        <translation>&amp;Diagramm...</translation>
    </message>
    <message>
        <source>&amp;Probe</source>
        <translation>S&amp;ondieren</translation>
    </message>
    <message>
        <source>Find the real capacity in seconds, keeping the drive&apos;s data</source>
        <translation>Ermittelt die echte Kapazität in Sekunden und behält die Daten des Laufwerks</translation>
    </message>
    <message>
        <source>&amp;Limit to real size…</source>
        <translation>Auf echte &amp;Größe begrenzen…</translation>
    </message>
</context>
<context>
    <name>Tfrm_AdvancedCopy</name>
    <message>
        <source>Advanced Copy</source>
        <translation>Erweitertes Kopieren</translation>
    </message>
    <message>
        <source>So&amp;urce</source>
        <translation>&amp;Quelle</translation>
    </message>
    <message>
        <source>Please specify where you which to copy data from:</source>
        <translation>Bitte geben Sie an, woher die Daten kopiert werden sollen:</translation>
    </message>
    <message>
        <source>Des&amp;tination</source>
        <translation>&amp;Ziel</translation>
    </message>
    <message>
        <source>Please specify where you which to copy data to:</source>
        <translation>Bitte geben Sie an, wohin die Daten kopiert werden sollen:</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>C&amp;ancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Progress:</source>
        <translation>Fortschritt:</translation>
    </message>
    <message>
        <source>Clo&amp;se</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Opt&amp;ions</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>&amp;Limit bytes to copy</source>
        <translation>Zu kopierende Bytes &amp;begrenzen</translation>
    </message>
    <message>
        <source>bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>Start copying source from &amp;offset:</source>
        <translation>Quelle ab &amp;Versatz kopieren:</translation>
    </message>
    <message>
        <source>&amp;Buffer size:</source>
        <translation>&amp;Puffergröße:</translation>
    </message>
    <message>
        <source>Comp&amp;ression</source>
        <translation>Kompr&amp;imierung</translation>
    </message>
    <message>
        <source>&amp;No compression</source>
        <translation>&amp;Nicht komprimieren</translation>
    </message>
    <message>
        <source>Co&amp;mpress source before writing to destination</source>
        <translation>Quelle vor dem Schreiben ins Ziel ko&amp;mprimieren</translation>
    </message>
    <message>
        <source>Com&amp;pression:</source>
        <translation>Komprimierungs&amp;grad:</translation>
    </message>
    <message>
        <source>&amp;Decompress source before writing to destination</source>
        <translation>Quelle vor dem Schreiben ins Ziel &amp;entpacken</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>k. A.</translation>
    </message>
</context>
</TS>
