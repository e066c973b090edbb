<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>AdminRestart</name>
    <message>
        <source>Drivewright was not restarted: administrator rights were not granted.</source>
        <translation>Drivewright n&apos;a pas été redémarré&#xa0;: les droits d&apos;administrateur n&apos;ont pas été accordés.</translation>
    </message>
    <message>
        <source>Drivewright could not be restarted: %1 did not start.</source>
        <translation>Drivewright n&apos;a pas pu être redémarré&#xa0;: %1 n&apos;a pas démarré.</translation>
    </message>
</context>
<context>
    <name>DriveCombo</name>
    <message>
        <source>No removable drive</source>
        <translation>Aucun lecteur amovible</translation>
    </message>
    <message>
        <source>No removable drive was found. A card or USB drive put in now appears here.</source>
        <translation>Aucun lecteur amovible n&apos;a été trouvé. Une carte ou une clé USB insérée maintenant apparaîtra ici.</translation>
    </message>
    <message>
        <source>Drive %1:, size %2, no label</source>
        <translation>Lecteur %1:, taille %2, sans nom de volume</translation>
    </message>
    <message>
        <source>Drive %1:, size %2, label %3</source>
        <translation>Lecteur %1:, taille %2, nom de volume %3</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>The drive was removed before the operation finished.</source>
        <translation>Le lecteur a été retiré avant la fin de l&apos;opération.</translation>
    </message>
</context>
<context>
    <name>TAbout_F</name>
    <message>
        <source>By the Drivewright project</source>
        <translation>Par le projet Drivewright</translation>
    </message>
    <message>
        <source>The Drivewright project&apos;s README</source>
        <translation>Le README du projet Drivewright</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
    <message>
        <source>Drivewright is a straightforward application that is intended for use with flash cards/USB drives, allowing them to be backed up/restored with ease.</source>
        <translation>Drivewright est une application simple destinée aux cartes mémoire et aux clés USB, qui permet de les sauvegarder et de les restaurer facilement.</translation>
    </message>
    <message>
        <source>No program on this desktop opens the README; its file is here.</source>
        <translation>Aucun programme de ce bureau n&apos;ouvre le README&#xa0;; le fichier se trouve ici.</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
</context>
<context>
    <name>TCardsProgressDialog</name>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>il reste %1</translation>
    </message>
</context>
<context>
    <name>TFileList_F</name>
    <message>
        <source>Report</source>
        <translation>Rapport</translation>
    </message>
    <message>
        <source>This is a placeholder for the title of this report</source>
        <translation>Emplacement réservé au titre de ce rapport</translation>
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
        <translation>Parcourir</translation>
    </message>
</context>
<context>
    <name>TKivFrame</name>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
</context>
<context>
    <name>TKivProgressDialog</name>
    <message>
        <source>%1 MiB</source>
        <translation>%1&#xa0;Mio</translation>
    </message>
    <message>
        <source>%1 of %2 files</source>
        <translation>%1 fichiers sur %2</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>%1 files/s</source>
        <translation>%1 fichiers/s</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>Estimated time remaining:</source>
        <translation>Temps restant estimé&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
</context>
<context>
    <name>Tfme_Location</name>
    <message>
        <source>&amp;Drive</source>
        <translation>&amp;Lecteur</translation>
    </message>
    <message>
        <source>D&amp;evice</source>
        <translation>Pé&amp;riphérique</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>F&amp;ichier</translation>
    </message>
</context>
<context>
    <name>TfrmBackupRestore</name>
    <message>
        <source>&amp;Compression:</source>
        <translation>&amp;Compression&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Decompress</source>
        <translation>&amp;Décompresser</translation>
    </message>
    <message>
        <source>&amp;Verify after writing</source>
        <translation>&amp;Vérifier après l&apos;écriture</translation>
    </message>
    <message>
        <source>Only &amp;used blocks</source>
        <translation>Uniquement les &amp;blocs utilisés</translation>
    </message>
    <message>
        <source>Read only the blocks the file system (ext2/3/4, FAT, exFAT) uses; the image keeps the drive&apos;s full length, with zeros for the rest.</source>
        <translation>Ne lit que les blocs utilisés par le système de fichiers (ext2/3/4, FAT, exFAT)&#xa0;; l&apos;image garde la longueur complète du lecteur, avec des zéros pour le reste.</translation>
    </message>
    <message>
        <source>Ca&amp;ncel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>&amp;Also restore the same image onto:</source>
        <translation>Restaurer aussi la même image &amp;sur&#xa0;:</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restauration</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>&amp;Restaurer</translation>
    </message>
    <message>
        <source>Please specify the &amp;location of the backup to be restored:</source>
        <translation>Veuillez indiquer l&apos;&amp;emplacement de la sauvegarde à restaurer&#xa0;:</translation>
    </message>
    <message>
        <source>Please &amp;select the drive to be restored:</source>
        <translation>Veuillez choisir le &amp;lecteur à restaurer&#xa0;:</translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>Sauvegarde</translation>
    </message>
    <message>
        <source>&amp;Backup</source>
        <translation>&amp;Sauvegarder</translation>
    </message>
    <message>
        <source>Please &amp;select the drive to be backed up:</source>
        <translation>Veuillez choisir le &amp;lecteur à sauvegarder&#xa0;:</translation>
    </message>
    <message>
        <source>Please specify &amp;where the backup is to be stored:</source>
        <translation>Veuillez indiquer l&apos;&amp;emplacement où enregistrer la sauvegarde&#xa0;:</translation>
    </message>
    <message>
        <source>S&amp;hrink to contents</source>
        <translation>Réduire au c&amp;ontenu</translation>
    </message>
    <message>
        <source>For a whole card (E:+) whose last partition holds ext2/3/4: the image ends after that partition&apos;s contents and a margin, so it fits a smaller card.</source>
        <translation>Pour une carte entière (E:+) dont la dernière partition contient ext2/3/4&#xa0;: l&apos;image s&apos;arrête après le contenu de cette partition et une marge, si bien qu&apos;elle tient sur une carte plus petite.</translation>
    </message>
</context>
<context>
    <name>TfrmLimitToRealSize</name>
    <message>
        <source>Limit to Real Size</source>
        <translation>Limiter à la taille réelle</translation>
    </message>
    <message>
        <source>Drive %1: is probed again for its real capacity. Then its disk gets a new partition table with one partition up to that size, and a new file system: ALL data on the disk will be lost. You are asked before anything is written.</source>
        <translation>La capacité réelle du lecteur %1: est de nouveau sondée. Son disque reçoit ensuite une nouvelle table de partitions avec une seule partition de cette taille et un nouveau système de fichiers&#xa0;: TOUTES les données du disque seront perdues. Une confirmation vous est demandée avant toute écriture.</translation>
    </message>
    <message>
        <source>&amp;File system:</source>
        <translation>&amp;Système de fichiers&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Label:</source>
        <translation>&amp;Nom de volume&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Please select which operation you wish to carry out:</source>
        <translation>Veuillez choisir l&apos;opération à effectuer&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Backup...</source>
        <translation>&amp;Sauvegarder...</translation>
    </message>
    <message>
        <source>&amp;Restore...</source>
        <translation>&amp;Restaurer...</translation>
    </message>
    <message>
        <source>&amp;Erase...</source>
        <translation>&amp;Effacer...</translation>
    </message>
    <message>
        <source>&amp;Verify...</source>
        <translation>&amp;Vérifier...</translation>
    </message>
    <message>
        <source>A&amp;dvanced...</source>
        <translation>&amp;Avancé...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>À &amp;propos...</translation>
    </message>
    <message>
        <source>Backup a memory card/USB drive</source>
        <translation>Sauvegarder une carte mémoire ou une clé USB</translation>
    </message>
    <message>
        <source>Restore a memory card/USB drive</source>
        <translation>Restaurer une carte mémoire ou une clé USB</translation>
    </message>
    <message>
        <source>Securely erase the contents of a memory card/USB drive</source>
        <translation>Effacer de façon sécurisée le contenu d&apos;une carte mémoire ou d&apos;une clé USB</translation>
    </message>
    <message>
        <source>Verify the capacity of a memory card to determine if it&apos;s a fake or not</source>
        <translation>Vérifier la capacité d&apos;une carte mémoire pour savoir si elle est contrefaite</translation>
    </message>
    <message>
        <source>Advanced copy (experienced users only)</source>
        <translation>Copie avancée (utilisateurs expérimentés uniquement)</translation>
    </message>
</context>
<context>
    <name>TfrmSecureErase</name>
    <message>
        <source>Secure Erase</source>
        <translation>Effacement sécurisé</translation>
    </message>
    <message>
        <source>Please select the &amp;drive to be securely erased:</source>
        <translation>Veuillez choisir le &amp;lecteur à effacer de façon sécurisée&#xa0;:</translation>
    </message>
    <message>
        <source>Destroy &amp;entire drive&apos;s contents</source>
        <translation>Détruire &amp;tout le contenu du lecteur</translation>
    </message>
    <message>
        <source>This will destroy all data currently stored on the drive, requiring it to be reformatted afterwards</source>
        <translation>Toutes les données actuellement stockées sur le lecteur seront détruites&#xa0;; il faudra ensuite le reformater</translation>
    </message>
    <message>
        <source>Overwrite &amp;free space</source>
        <translation>Écraser l&apos;es&amp;pace libre</translation>
    </message>
    <message>
        <source>This option will only overwrite unused space on the drive</source>
        <translation>Cette option n&apos;écrase que l&apos;espace inutilisé du lecteur</translation>
    </message>
    <message>
        <source>&amp;Unused storage</source>
        <translation>Espace &amp;inutilisé</translation>
    </message>
    <message>
        <source>File s&amp;lack</source>
        <translation>Espace &amp;résiduel des fichiers</translation>
    </message>
    <message>
        <source>Overwrite &amp;method:</source>
        <translation>&amp;Méthode d&apos;écrasement&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Passes:</source>
        <translation>&amp;Nombre de passes&#xa0;:</translation>
    </message>
    <message>
        <source>After overwriting</source>
        <translation>Après l&apos;écrasement</translation>
    </message>
    <message>
        <source>&amp;Verify:</source>
        <translation>&amp;Vérifier&#xa0;:</translation>
    </message>
    <message>
        <source>off</source>
        <translation>non</translation>
    </message>
    <message>
        <source>last pass</source>
        <translation>dernière passe</translation>
    </message>
    <message>
        <source>every pass</source>
        <translation>chaque passe</translation>
    </message>
    <message>
        <source>&amp;Release blocks afterwards (flash media)</source>
        <translation>Libérer les &amp;blocs ensuite (mémoire flash)</translation>
    </message>
    <message>
        <source>Release free &amp;blocks afterwards (flash media)</source>
        <translation>Libérer les blocs libres ensuite (mémoire fl&amp;ash)</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>É&amp;craser</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
</context>
<context>
    <name>TfrmSpeedChart</name>
    <message>
        <source>Speed Chart</source>
        <translation>Graphique de vitesse</translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation>&amp;Enregistrer...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>SVG image|*.svg|PNG image|*.png</source>
        <translation>Image SVG|*.svg|Image PNG|*.png</translation>
    </message>
</context>
<context>
    <name>TfrmVerifyCapacity</name>
    <message>
        <source>Verify Capacity</source>
        <translation>Vérifier la capacité</translation>
    </message>
    <message>
        <source>This tool will allow you to verify the *actual* capacity of a drive, and will detect &quot;fake&quot; flash memory cards/USB drives</source>
        <translation>Cet outil vous permet de vérifier la capacité *réelle* d&apos;un lecteur et détecte les cartes mémoire et clés USB «&#xa0;contrefaites&#xa0;»</translation>
    </message>
    <message>
        <source>WARNING: This tool does a thorough job, and as a result will destroy any data you have on the selected drive, requiring you to reformat it afterwards.</source>
        <translation>ATTENTION&#xa0;: cet outil fait un travail minutieux et détruit donc toutes les données du lecteur choisi&#xa0;; vous devrez ensuite le reformater.</translation>
    </message>
    <message>
        <source>Please select the &amp;drive to be verified:</source>
        <translation>Veuillez choisir le &amp;lecteur à vérifier&#xa0;:</translation>
    </message>
    <message>
        <source>Perform &amp;quick check</source>
        <translation>Effectuer une vérification &amp;rapide</translation>
    </message>
    <message>
        <source>Unchecking this checkbox will give a more accurate count of usable bytes available on the drive (to the nearest 512 bytes as opposed to 1MB), but takes longer. Most users should leave this option checked.</source>
        <translation>Décocher cette case donne un compte plus précis des octets utilisables du lecteur (à 512&#xa0;octets près au lieu de 1&#xa0;Mo), mais prend plus de temps. La plupart des utilisateurs devraient laisser cette option cochée.</translation>
    </message>
    <message>
        <source>&amp;Verify</source>
        <translation>&amp;Vérifier</translation>
    </message>
    <message>
        <source>&amp;Analysis:</source>
        <translation>&amp;Analyse&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation>&amp;Enregistrer...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Speed c&amp;hart...</source>
        <translation>&amp;Graphique...</translation>
    </message>
    <message>
        <source>&amp;Probe</source>
        <translation>&amp;Sonder</translation>
    </message>
    <message>
        <source>Find the real capacity in seconds, keeping the drive&apos;s data</source>
        <translation>Trouve la capacité réelle en quelques secondes, en conservant les données du lecteur</translation>
    </message>
    <message>
        <source>&amp;Limit to real size…</source>
        <translation>Limiter à la &amp;taille réelle…</translation>
    </message>
</context>
<context>
    <name>Tfrm_AdvancedCopy</name>
    <message>
        <source>Advanced Copy</source>
        <translation>Copie avancée</translation>
    </message>
    <message>
        <source>So&amp;urce</source>
        <translation>&amp;Source</translation>
    </message>
    <message>
        <source>Please specify where you which to copy data from:</source>
        <translation>Veuillez indiquer d&apos;où copier les données&#xa0;:</translation>
    </message>
    <message>
        <source>Des&amp;tination</source>
        <translation>&amp;Destination</translation>
    </message>
    <message>
        <source>Please specify where you which to copy data to:</source>
        <translation>Veuillez indiquer où copier les données&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>Co&amp;pier</translation>
    </message>
    <message>
        <source>C&amp;ancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>Progress:</source>
        <translation>Progression&#xa0;:</translation>
    </message>
    <message>
        <source>Clo&amp;se</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Opt&amp;ions</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>&amp;Limit bytes to copy</source>
        <translation>&amp;Limiter les octets à copier</translation>
    </message>
    <message>
        <source>bytes</source>
        <translation>octets</translation>
    </message>
    <message>
        <source>Start copying source from &amp;offset:</source>
        <translation>Copier la source à partir de la posi&amp;tion&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Buffer size:</source>
        <translation>Taille du tampo&amp;n&#xa0;:</translation>
    </message>
    <message>
        <source>Comp&amp;ression</source>
        <translation>&amp;Compression</translation>
    </message>
    <message>
        <source>&amp;No compression</source>
        <translation>Pas de compressio&amp;n</translation>
    </message>
    <message>
        <source>Co&amp;mpress source before writing to destination</source>
        <translation>Co&amp;mpresser la source avant de l&apos;écrire dans la destination</translation>
    </message>
    <message>
        <source>Com&amp;pression:</source>
        <translation>Ni&amp;veau de compression&#xa0;:</translation>
    </message>
    <message>
        <source>&amp;Decompress source before writing to destination</source>
        <translation>Décomp&amp;resser la source avant de l&apos;écrire dans la destination</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>n/d</translation>
    </message>
</context>
</TS>
