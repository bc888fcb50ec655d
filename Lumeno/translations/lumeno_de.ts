<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Lumeno</name>
    <message>
        <source>Transformed (%1 lines, text)</source>
        <translation>Umgewandelt (%1 Zeilen, Text)</translation>
    </message>
    <message>
        <source>Transformed (%1 lines, HTML)</source>
        <translation>Umgewandelt (%1 Zeilen, HTML)</translation>
    </message>
    <message>
        <source>Clipboard empty</source>
        <translation>Zwischenablage leer</translation>
    </message>
    <message>
        <source>A transform is still running</source>
        <translation>Eine Umwandlung läuft noch</translation>
    </message>
    <message>
        <source>Abandoned: the transform took too long</source>
        <translation>Abgebrochen: Die Umwandlung dauerte zu lange</translation>
    </message>
    <message>
        <source>Failed: the conversion stopped</source>
        <translation>Fehlgeschlagen: Die Umwandlung brach ab</translation>
    </message>
    <message>
        <source>Dropped: the clipboard changed meanwhile</source>
        <translation>Verworfen: Die Zwischenablage hat sich inzwischen geändert</translation>
    </message>
    <message>
        <source>Not transformed: the clipboard could not be written</source>
        <translation>Nicht umgewandelt: Die Zwischenablage ließ sich nicht schreiben</translation>
    </message>
    <message>
        <source>Not transformed: a transform is still running</source>
        <translation>Nicht umgewandelt: Eine Umwandlung läuft noch</translation>
    </message>
    <message>
        <source>Not transformed: %1 is excluded</source>
        <translation>Nicht umgewandelt: %1 ist ausgenommen</translation>
    </message>
    <message>
        <source>Not transformed: clipboard larger than %1</source>
        <translation>Nicht umgewandelt: Zwischenablage größer als %1</translation>
    </message>
    <message>
        <source>Not transformed: the clipboard&apos;s owner did not answer</source>
        <translation>Nicht umgewandelt: Das Programm der Zwischenablage antwortete nicht</translation>
    </message>
    <message>
        <source>Not transformed: the display is gone</source>
        <translation>Nicht umgewandelt: Die Anzeige ist fort</translation>
    </message>
    <message>
        <source>Not transformed: the clipboard holds a password</source>
        <translation>Nicht umgewandelt: Die Zwischenablage enthält ein Passwort</translation>
    </message>
    <message>
        <source>Already transformed</source>
        <translation>Bereits umgewandelt</translation>
    </message>
    <message>
        <source>Nothing to restore</source>
        <translation>Nichts wiederherzustellen</translation>
    </message>
    <message>
        <source>Not restored: the clipboard changed since</source>
        <translation>Nicht wiederhergestellt: Die Zwischenablage hat sich seitdem geändert</translation>
    </message>
    <message>
        <source>Not restored: the clipboard could not be written</source>
        <translation>Nicht wiederhergestellt: Die Zwischenablage ließ sich nicht schreiben</translation>
    </message>
    <message>
        <source>Restored the original clipboard</source>
        <translation>Ursprüngliche Zwischenablage wiederhergestellt</translation>
    </message>
    <message>
        <source>Not pasted: press Ctrl+V to paste</source>
        <translation>Nicht eingefügt: Strg+V drücken, um einzufügen</translation>
    </message>
    <message>
        <source>Lumeno is waiting for access to the keyboard.</source>
        <translation>Lumeno wartet auf Zugriff auf die Tastatur.</translation>
    </message>
    <message>
        <source>Another program uses %1 as a shortcut; Lumeno takes it as soon as it is free.</source>
        <translation>Ein anderes Programm nutzt %1 als Tastenkürzel; Lumeno übernimmt es, sobald es frei ist.</translation>
    </message>
    <message>
        <source>The key of %1 is not on this keyboard; choose another shortcut.</source>
        <translation>Die Taste von %1 gibt es auf dieser Tastatur nicht; wählen Sie ein anderes Tastenkürzel.</translation>
    </message>
    <message>
        <source>The shortcut %1 could not be registered.</source>
        <translation>Das Tastenkürzel %1 ließ sich nicht einrichten.</translation>
    </message>
    <message>
        <source>The X server offers no XTEST extension, so Lumeno cannot paste for you.</source>
        <translation>Der X-Server bietet keine XTEST-Erweiterung, daher kann Lumeno nicht für Sie einfügen.</translation>
    </message>
    <message>
        <source>No X11 display is reachable: DISPLAY is not set.</source>
        <translation>Keine X11-Anzeige erreichbar: DISPLAY ist nicht gesetzt.</translation>
    </message>
    <message>
        <source>The X11 display &quot;%1&quot; cannot be reached.</source>
        <translation>Die X11-Anzeige „%1“ ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>Override mode needs to hold back every Control+V on its way to the focused application, which Wayland lets no program do; use the special shortcut (Control+Shift+V) on this desktop.</source>
        <translation>Der Ersetzen-Modus müsste jedes Strg+V auf dem Weg zur aktiven Anwendung zurückhalten, was Wayland keinem Programm erlaubt; nutzen Sie auf diesem Desktop das eigene Tastenkürzel (Strg+Umschalt+V).</translation>
    </message>
    <message>
        <source>Lumeno watches for the shortcut.</source>
        <translation>Lumeno achtet auf das Tastenkürzel.</translation>
    </message>
    <message>
        <source>Lumeno reads and writes the clipboard.</source>
        <translation>Lumeno liest und schreibt die Zwischenablage.</translation>
    </message>
    <message>
        <source>Lumeno pastes for you.</source>
        <translation>Lumeno fügt für Sie ein.</translation>
    </message>
    <message>
        <source>Lumeno takes %1 itself.</source>
        <translation>Lumeno übernimmt %1 selbst.</translation>
    </message>
    <message>
        <source>Your desktop passes %1 to Lumeno.</source>
        <translation>Ihr Desktop reicht %1 an Lumeno weiter.</translation>
    </message>
    <message>
        <source>Your desktop runs Lumeno on %1.</source>
        <translation>Ihr Desktop startet Lumeno bei %1.</translation>
    </message>
    <message>
        <source>Your desktop needs a shortcut of its own that runs Lumeno on %1.</source>
        <translation>Ihr Desktop braucht ein eigenes Tastenkürzel, das Lumeno bei %1 startet.</translation>
    </message>
    <message>
        <source>Lumeno can read and write the clipboard.</source>
        <translation>Lumeno kann die Zwischenablage lesen und schreiben.</translation>
    </message>
    <message>
        <source>Lumeno cannot reach the clipboard on this desktop.</source>
        <translation>Lumeno erreicht die Zwischenablage auf diesem Desktop nicht.</translation>
    </message>
    <message>
        <source>Lumeno can paste into X11 applications; elsewhere press Control+V yourself.</source>
        <translation>Lumeno kann in X11-Anwendungen einfügen; anderswo drücken Sie Strg+V selbst.</translation>
    </message>
    <message>
        <source>Your desktop asks you once per login to let Lumeno paste.</source>
        <translation>Ihr Desktop fragt einmal je Anmeldung, ob Lumeno einfügen darf.</translation>
    </message>
    <message>
        <source>Your desktop lets no program paste: after the shortcut, press Control+V yourself.</source>
        <translation>Ihr Desktop lässt kein Programm einfügen: Drücken Sie nach dem Tastenkürzel selbst Strg+V.</translation>
    </message>
    <message>
        <source>Add the Shortcut</source>
        <translation>Tastenkürzel anlegen</translation>
    </message>
    <message>
        <source>Allow Pasting</source>
        <translation>Einfügen erlauben</translation>
    </message>
    <message>
        <source>Add the Shortcut and Allow Pasting</source>
        <translation>Tastenkürzel anlegen und Einfügen erlauben</translation>
    </message>
    <message>
        <source>Approve the request your desktop shows to let Lumeno paste.</source>
        <translation>Bestätigen Sie die Anfrage Ihres Desktops, damit Lumeno einfügen darf.</translation>
    </message>
    <message>
        <source>Everything Lumeno needs works on this desktop.</source>
        <translation>Alles, was Lumeno braucht, funktioniert auf diesem Desktop.</translation>
    </message>
    <message>
        <source>Blockquote handling in HTML conversion</source>
        <translation>Zitatblöcke in der HTML-Umwandlung</translation>
    </message>
    <message>
        <source>Em-dash replacement option</source>
        <translation>Option zum Ersetzen von Geviertstrichen</translation>
    </message>
    <message>
        <source>Initial release</source>
        <translation>Erste Veröffentlichung</translation>
    </message>
    <message>
        <source>HTML-to-Markdown conversion for web copies</source>
        <translation>Umwandlung von HTML in Markdown für Kopien aus dem Web</translation>
    </message>
    <message>
        <source>Terminal text transformation pipeline</source>
        <translation>Aufbereitung von Terminaltext</translation>
    </message>
    <message>
        <source>Global Ctrl+Shift+V hotkey</source>
        <translation>Globales Tastenkürzel Strg+Umschalt+V</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2.</source>
        <translation>Der Ordner %1 lässt sich nicht anlegen: %2.</translation>
    </message>
    <message>
        <source>Cannot write in %1: %2.</source>
        <translation>In %1 lässt sich nicht schreiben: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>%1 lässt sich nicht schreiben: %2.</translation>
    </message>
    <message>
        <source>Cannot remove %1: %2.</source>
        <translation>%1 lässt sich nicht entfernen: %2.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über Lumeno</translation>
    </message>
    <message>
        <source>Welcome to Lumeno</source>
        <translation>Willkommen bei Lumeno</translation>
    </message>
    <message>
        <source>Transform Clipboard</source>
        <translation>Zwischenablage umwandeln</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Restore Original Clipboard</source>
        <translation>Ursprüngliche Zwischenablage wiederherstellen</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über Lumeno...</translation>
    </message>
    <message>
        <source>Setup Guide...</source>
        <translation>Einrichtung...</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>Auslöser</translation>
    </message>
    <message>
        <source>Transform then paste</source>
        <translation>Umwandeln, dann einfügen</translation>
    </message>
    <message>
        <source>Override Ctrl+V</source>
        <translation>Strg+V ersetzen</translation>
    </message>
    <message>
        <source>Transform before every paste</source>
        <translation>Vor jedem Einfügen umwandeln</translation>
    </message>
    <message>
        <source>Change...</source>
        <translation>Ändern...</translation>
    </message>
    <message>
        <source>Change the shortcut</source>
        <translation>Tastenkürzel ändern</translation>
    </message>
    <message>
        <source>Press the new shortcut</source>
        <translation>Neues Tastenkürzel drücken</translation>
    </message>
    <message>
        <source>Escape cancels.</source>
        <translation>Esc bricht ab.</translation>
    </message>
    <message>
        <source>Another program uses %1 as a shortcut; choose another.</source>
        <translation>Ein anderes Programm nutzt %1 als Tastenkürzel; wählen Sie ein anderes.</translation>
    </message>
    <message>
        <source>A shortcut needs Ctrl, Alt or Super besides its key; only a function key may stand alone.</source>
        <translation>Ein Tastenkürzel braucht neben seiner Taste Strg, Alt oder Super; nur eine Funktionstaste darf allein stehen.</translation>
    </message>
    <message>
        <source>Lumeno cannot use that key in a shortcut; choose a letter, a digit, a function key or a named key.</source>
        <translation>Diese Taste kann Lumeno nicht in einem Tastenkürzel nutzen; wählen Sie einen Buchstaben, eine Ziffer, eine Funktionstaste oder eine benannte Taste.</translation>
    </message>
    <message>
        <source>Formatting</source>
        <translation>Formatierung</translation>
    </message>
    <message>
        <source>Replace em dashes</source>
        <translation>Geviertstriche ersetzen</translation>
    </message>
    <message>
        <source>Replaces — with a comma</source>
        <translation>Ersetzt — durch ein Komma</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Start Lumeno at login</source>
        <translation>Lumeno bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Adds Lumeno to your desktop&apos;s startup applications</source>
        <translation>Trägt Lumeno in die Autostart-Programme Ihres Desktops ein</translation>
    </message>
    <message>
        <source>Show notifications</source>
        <translation>Benachrichtigungen zeigen</translation>
    </message>
    <message>
        <source>Show a notification when a paste is refused or abandoned</source>
        <translation>Eine Benachrichtigung zeigen, wenn ein Einfügen abgelehnt oder abgebrochen wird</translation>
    </message>
    <message>
        <source>Excluded Applications</source>
        <translation>Ausgenommene Anwendungen</translation>
    </message>
    <message>
        <source>The shortcut leaves pastes in these applications as they are.</source>
        <translation>In diesen Anwendungen lässt das Tastenkürzel das Einfügen unverändert.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Add Window...</source>
        <translation>Fenster hinzufügen...</translation>
    </message>
    <message>
        <source>Click the window to exclude. Escape cancels.</source>
        <translation>Klicken Sie auf das auszunehmende Fenster. Esc bricht ab.</translation>
    </message>
    <message>
        <source>No window was picked; nothing was added.</source>
        <translation>Kein Fenster gewählt; nichts hinzugefügt.</translation>
    </message>
    <message>
        <source>That is a window of Lumeno&apos;s own, which the shortcut always leaves alone; nothing was added.</source>
        <translation>Das ist ein Fenster von Lumeno selbst, das das Tastenkürzel ohnehin nie berührt; nichts hinzugefügt.</translation>
    </message>
    <message>
        <source>That window names no application class; nothing was added.</source>
        <translation>Dieses Fenster nennt keine Anwendungsklasse; nichts hinzugefügt.</translation>
    </message>
    <message>
        <source>%1 is already on the list; nothing was added.</source>
        <translation>%1 steht schon in der Liste; nichts hinzugefügt.</translation>
    </message>
    <message>
        <source>Cannot pick a window: %1</source>
        <translation>Kein Fenster wählbar: %1</translation>
    </message>
    <message>
        <source>Add Application</source>
        <translation>Anwendung hinzufügen</translation>
    </message>
    <message>
        <source>Choose a running application whose pastes the shortcut leaves as they are:</source>
        <translation>Wählen Sie eine laufende Anwendung, in der das Tastenkürzel das Einfügen unverändert lässt:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Your desktop names no running applications to Lumeno; nothing was added.</source>
        <translation>Ihr Desktop nennt Lumeno keine laufenden Anwendungen; nichts hinzugefügt.</translation>
    </message>
    <message>
        <source>Cannot save the settings file; check that you may write to %1.</source>
        <translation>Die Einstellungsdatei lässt sich nicht speichern; prüfen Sie, ob Sie %1 schreiben dürfen.</translation>
    </message>
    <message>
        <source>The settings file %1 has an error on line %2 (%3); the defaults stand in, and the file is kept as settings.broken when you change a setting.</source>
        <translation>Die Einstellungsdatei %1 hat einen Fehler in Zeile %2 (%3); es gelten die Vorgaben, und die Datei bleibt als settings.broken erhalten, sobald Sie eine Einstellung ändern.</translation>
    </message>
    <message>
        <source>The settings file %1 is not a settings file; the defaults stand in, and it is kept as settings.broken when you change a setting.</source>
        <translation>Die Einstellungsdatei %1 ist keine Einstellungsdatei; es gelten die Vorgaben, und sie bleibt als settings.broken erhalten, sobald Sie eine Einstellung ändern.</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be read (%2); the defaults stand in, and it is kept as settings.broken when you change a setting.</source>
        <translation>Die Einstellungsdatei %1 lässt sich nicht lesen (%2); es gelten die Vorgaben, und sie bleibt als settings.broken erhalten, sobald Sie eine Einstellung ändern.</translation>
    </message>
    <message>
        <source>Install Lumeno First</source>
        <translation>Zuerst Lumeno installieren</translation>
    </message>
    <message>
        <source>Install Lumeno with its package or with cmake --install, then relaunch. This ensures it runs correctly and starts on login.</source>
        <translation>Installieren Sie Lumeno mit seinem Paket oder mit cmake --install und starten Sie es dann neu. So läuft es richtig und startet bei der Anmeldung.</translation>
    </message>
    <message>
        <source>I&apos;ve Installed It — Relaunch</source>
        <translation>Installiert — neu starten</translation>
    </message>
    <message>
        <source>No installed Lumeno was found at %1.</source>
        <translation>Unter %1 wurde kein installiertes Lumeno gefunden.</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Lumeno lives in your system tray — that icon strip in your desktop&apos;s panel. Copy anything messy, press %1, and paste something clean.</source>
        <translation>Lumeno wohnt im Systembereich — der Symbolleiste in der Leiste Ihres Desktops. Kopieren Sie etwas Unordentliches, drücken Sie %1 und fügen Sie etwas Sauberes ein.</translation>
    </message>
    <message>
        <source>Lumeno runs in the background; your desktop has no system tray, so its menu is the small Lumeno window. Copy anything messy, press %1, and paste something clean.</source>
        <translation>Lumeno läuft im Hintergrund; Ihr Desktop hat keinen Systembereich, daher ist sein Menü das kleine Lumeno-Fenster. Kopieren Sie etwas Unordentliches, drücken Sie %1 und fügen Sie etwas Sauberes ein.</translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation>Los geht&apos;s</translation>
    </message>
    <message>
        <source>Keyboard access needed</source>
        <translation>Tastaturzugriff nötig</translation>
    </message>
    <message>
        <source>Keyboard access works</source>
        <translation>Tastaturzugriff funktioniert</translation>
    </message>
    <message>
        <source>Lumeno can read the shortcut and paste on this display</source>
        <translation>Lumeno kann auf dieser Anzeige das Tastenkürzel lesen und einfügen</translation>
    </message>
    <message>
        <source>One permission needed</source>
        <translation>Eine Erlaubnis nötig</translation>
    </message>
    <message>
        <source>You&apos;re authorized</source>
        <translation>Erlaubnis erteilt</translation>
    </message>
    <message>
        <source>Access granted</source>
        <translation>Zugriff gewährt</translation>
    </message>
    <message>
        <source>Lumeno needs keyboard access to your display to intercept %1 and simulate paste. Your keystrokes are never stored or transmitted.</source>
        <translation>Lumeno braucht Tastaturzugriff auf Ihre Anzeige, um %1 abzufangen und das Einfügen auszulösen. Ihre Tastenanschläge werden nie gespeichert oder übertragen.</translation>
    </message>
    <message>
        <source>Open Help</source>
        <translation>Hilfe öffnen</translation>
    </message>
    <message>
        <source>This screen updates automatically once access is granted.</source>
        <translation>Diese Seite aktualisiert sich von selbst, sobald der Zugriff gewährt ist.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Continue Anyway</source>
        <translation>Trotzdem weiter</translation>
    </message>
    <message>
        <source>Keyboard access</source>
        <translation>Tastaturzugriff</translation>
    </message>
    <message>
        <source>Lumeno reaches the keyboard through the X display that $DISPLAY names, and none is reachable. Start Lumeno from your desktop session (its application menu, or at login) rather than from a console or a remote shell.</source>
        <translation>Lumeno erreicht die Tastatur über die X-Anzeige, die $DISPLAY nennt, und keine ist erreichbar. Starten Sie Lumeno aus Ihrer Desktop-Sitzung (über das Anwendungsmenü oder bei der Anmeldung) statt von einer Konsole oder einer entfernten Shell.</translation>
    </message>
    <message>
        <source>On Wayland no program may watch the keyboard: the desktop passes %1 to Lumeno through its shortcut settings or its GlobalShortcuts portal, and lets it paste through a virtual keyboard or its remote-desktop portal.</source>
        <translation>Unter Wayland darf kein Programm die Tastatur beobachten: Der Desktop reicht %1 über seine Tastenkürzel-Einstellungen oder sein GlobalShortcuts-Portal an Lumeno weiter und lässt es über eine virtuelle Tastatur oder sein Fernsteuerungs-Portal einfügen.</translation>
    </message>
    <message>
        <source>Where your desktop offers no portal, bind %1 to &quot;lumeno paste&quot; in its keyboard settings; &quot;lumeno shortcut install&quot; does it or says how.</source>
        <translation>Wo Ihr Desktop kein Portal bietet, legen Sie in seinen Tastatureinstellungen %1 auf „lumeno paste“; „lumeno shortcut install“ erledigt das oder sagt, wie.</translation>
    </message>
    <message>
        <source>Where your desktop lets no program paste, press Ctrl+V yourself after %1.</source>
        <translation>Wo Ihr Desktop kein Programm einfügen lässt, drücken Sie nach %1 selbst Strg+V.</translation>
    </message>
    <message>
        <source>On Wayland your desktop decides what Lumeno may do. Your keystrokes are never stored or transmitted.</source>
        <translation>Unter Wayland entscheidet Ihr Desktop, was Lumeno darf. Ihre Tastenanschläge werden nie gespeichert oder übertragen.</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Clipboard</source>
        <translation>Zwischenablage</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Your X server lacks the XTEST extension, through which Lumeno posts the paste keys. XTEST is on in a normal Xorg set-up; if your X server is started with &quot;-extension XTEST&quot;, start it without that option.</source>
        <translation>Ihrem X-Server fehlt die XTEST-Erweiterung, über die Lumeno die Einfügetasten sendet. In einer üblichen Xorg-Einrichtung ist XTEST an; wird Ihr X-Server mit „-extension XTEST“ gestartet, starten Sie ihn ohne diese Option.</translation>
    </message>
    <message>
        <source>You&apos;re all set</source>
        <translation>Alles bereit</translation>
    </message>
    <message>
        <source>Copy text from anywhere</source>
        <translation>Text von überall kopieren</translation>
    </message>
    <message>
        <source>Press %1 to clean and paste</source>
        <translation>%1 drücken, um aufzuräumen und einzufügen</translation>
    </message>
    <message>
        <source>Find Lumeno in your system tray anytime</source>
        <translation>Lumeno finden Sie jederzeit im Systembereich</translation>
    </message>
    <message>
        <source>Find Lumeno in its window anytime</source>
        <translation>Lumeno finden Sie jederzeit in seinem Fenster</translation>
    </message>
    <message>
        <source>Start Using Lumeno</source>
        <translation>Lumeno verwenden</translation>
    </message>
    <message>
        <source>Fixes clipboard content for Slack, docs, and anywhere else</source>
        <translation>Bereitet die Zwischenablage für Slack, Dokumente und überall sonst auf</translation>
    </message>
    <message>
        <source>What&apos;s New</source>
        <translation>Neuigkeiten</translation>
    </message>
    <message>
        <source>MMMM d, yyyy</source>
        <translation>d. MMMM yyyy</translation>
    </message>
</context>
</TS>
