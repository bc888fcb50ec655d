# fish completion for lumeno
set -l commands text html render transform clipboard daemon restore paste shortcut doctor settings
set -l keys shortcut shortcutMode replaceEmDash excludedApplications showNotifications clipboardSizeLimit hasCompletedOnboarding shortcutKeyCode shortcutModifiers

complete -c lumeno -f
complete -c lumeno -s h -l help -d 'Show the help'
complete -c lumeno -s V -l version -d 'Show the version'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a text -d 'Clean terminal text into Markdown'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a html -d 'Convert web HTML into Markdown'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a render -d 'Render Markdown as an HTML fragment'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a transform -d 'The whole transform over given flavours'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a clipboard -d 'Transform the clipboard once'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a daemon -d 'Watch for the shortcut'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a restore -d 'Put back the original clipboard'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a paste -d 'Transform, then paste'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a shortcut -d 'Bind the shortcut on this desktop'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a doctor -d 'Show how Lumeno works here'
complete -c lumeno -n "not __fish_seen_subcommand_from $commands" -a settings -d 'Show or change a setting'
complete -c lumeno -n "__fish_seen_subcommand_from shortcut" -a install
complete -c lumeno -n "__fish_seen_subcommand_from settings; and not __fish_seen_subcommand_from list get set delete" -a 'list get set delete'
complete -c lumeno -n "__fish_seen_subcommand_from get set delete; and not __fish_seen_subcommand_from $keys" -a "$keys"
complete -c lumeno -n "__fish_seen_subcommand_from shortcutMode" -a 'specialHotKey overridePasteCommand'
complete -c lumeno -n "__fish_seen_subcommand_from replaceEmDash showNotifications hasCompletedOnboarding" -a 'true false'
complete -c lumeno -n "__fish_seen_subcommand_from transform" -l text -r -F -d 'The plain-text flavour'
complete -c lumeno -n "__fish_seen_subcommand_from transform" -l html -r -F -d 'The HTML flavour'
complete -c lumeno -n "__fish_seen_subcommand_from transform" -l replace-em-dash -d 'Turn em dashes into commas'
complete -c lumeno -n "__fish_seen_subcommand_from transform" -l output -x -a 'markdown html json'
