<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>velumark-cli</name>
    <message>
        <source>Velumark 的命令行：在终端和脚本里查看、添加、删除和搜索文件与文件夹的注释，备份和恢复注释数据。
它与 Velumark 窗口使用同一个程序文件夹和同一份数据（数据文件 velumark.db 或团队库），每个更改都是与窗口相同的存储操作（一个事务，遇到其他窗口的锁最多等待 5 秒）。</source>
        <translation>The command line of Velumark: view, add, delete and search the notes of files and folders from a terminal or a script, and back up and restore the notes.
It uses the same program folder and the same data as the Velumark window (the data file velumark.db or a team store); every change is the same store operation as in the window (one transaction, waiting at most 5 seconds for another window&apos;s lock).</translation>
    </message>
    <message>
        <source>程序文件夹：
  与窗口相同：环境变量 VELUMARK_HOME 指定的文件夹，否则按窗口的规则确定；--home DIR 优先于二者。

数据所在：
  与窗口相同：环境变量 VELUMARK_STORE，否则 config.ini 的 [store] location=，否则程序文件夹的 velumark.db；
  --store LOCATION 优先于它们。以 postgresql:// 或 postgres:// 开头的 URI，或 libpq 的 key=value 连接串
  （如 service=velumark）是团队库（PostgreSQL），其他的是数据文件。密码不写在连接串里：由 ~/.pgpass、
  PGPASSFILE 或服务文件提供；连接串中的 password= 在任何输出中都显示为 ***。

路径：
  PATH、TARGET 是被注释的文件或文件夹，按原样的字节使用（也可以不是 UTF-8）。相对路径以当前文件夹补成
  绝对路径（按字面去掉 . 和 ..，不解析符号链接）；绝对路径原样使用。以 - 开头的路径写在 -- 之后。
  团队库中，config.ini 的 [shared roots] 下的路径按共享形式 velumark://名称/... 保存，输出为这台计算机的
  本地路径；这台计算机没有映射的共享根下的路径按共享形式输出，也可以按共享形式给出。

输出：
  不加 --json 时，文本和路径按原样的字节写出。加 --json 时输出 JSON，键名固定；一个文本（路径、名称、
  内容、日志行）不是有效的 UTF-8 时，该键的值是把无法解码的字节换成 U+FFFD 的文本，同时多一个键
  “键名_base64”，值是原始字节的标准 Base64 编码（例如 &quot;path&quot; 和 &quot;path_base64&quot;）。时间 &quot;time&quot;（以及
  &quot;saved&quot;）是保存的文本“yyyy-mm-dd hh:mm:ss”（本机时间），旁边的 &quot;time_iso&quot;（&quot;saved_iso&quot;）是同一时刻带本机
  时差的 ISO 8601 形式，如 2026-12-16T10:20:03+08:00；保存的文本不是这种形式时为 null。
  列出路径或名称的命令（show、paths、list、search、templates、relink、roots）加 -0（--null）时，如
  find -print0，只输出路径，每个以 NUL 结束，供 xargs -0 使用：show 输出注释项名称，templates 输出
  模板名称，relink 输出找到的路径，roots 输出文件夹；其他字段只在不加 -0 的输出和 --json 中。
  -q（--quiet）：成功时标准输出上什么也没有（写到 - 的导出内容除外），错误仍写在标准错误上。

退出状态：
  0 成功；1 命令无法完成，例如 PATH 没有注释（原因写在标准错误上，并指出相关的路径或文件）；
  2 命令行用法错误。

示例：
  velumark-cli add ~/报告.docx 备注 &quot;第二版，已交&quot;
  velumark-cli add ~/报告.docx 说明 --file notes.txt
  velumark-cli add ~/照片 封面 --picture cover.png
  velumark-cli show ~/报告.docx --json
  velumark-cli search --content 第二版 --time 2024-05
  velumark-cli copy ~/报告.docx ~/报告-打印版.pdf
  velumark-cli backup /mnt/备份

每个命令的详细用法：velumark-cli 命令 --help</source>
        <translation>Program folder:
  As for the window: the folder named by the environment variable VELUMARK_HOME, otherwise the one the
  window&apos;s rules choose; --home DIR takes precedence over both.

Where the data is:
  As for the window: the environment variable VELUMARK_STORE, otherwise [store] location= in config.ini,
  otherwise velumark.db in the program folder; --store LOCATION takes precedence over them. A URI beginning
  with postgresql:// or postgres://, or a libpq key=value connection string (such as service=velumark), is a
  team store (PostgreSQL); anything else is a data file. Passwords are not written in the connection string:
  ~/.pgpass, PGPASSFILE or a service file provides them; a password= in a connection string is shown as ***
  in every output.

Paths:
  PATH and TARGET are the annotated file or folder, used as their exact bytes (they need not be UTF-8). A
  relative path is completed with the current folder (. and .. removed literally, symbolic links not
  resolved); an absolute path is used as it is. Write a path beginning with - after --.
  In a team store, paths under the [shared roots] of config.ini are kept in the shared form
  velumark://name/... and shown as this computer&apos;s local paths; paths under a shared root this computer
  does not map are shown in the shared form, and may be given in it too.

Output:
  Without --json, texts and paths are written as their exact bytes. With --json the output is JSON with
  fixed key names; when a text (a path, a name, a content, a log line) is not valid UTF-8, the key&apos;s value
  is the text with U+FFFD in place of the bytes that cannot be decoded, and one more key &quot;key_base64&quot; holds
  the original bytes in standard Base64 (for example &quot;path&quot; and &quot;path_base64&quot;). A time &quot;time&quot; (and &quot;saved&quot;)
  is the stored text &quot;yyyy-mm-dd hh:mm:ss&quot; (local time); beside it &quot;time_iso&quot; (&quot;saved_iso&quot;) is the same
  moment in ISO 8601 with the local offset, such as 2026-12-16T10:20:03+08:00, or null when the stored
  text is not of that form.
  With -0 (--null), the commands that list paths or names (show, paths, list, search, templates, relink,
  roots) write the paths alone, each ended by NUL, as find -print0 does, for xargs -0: show writes the item
  names, templates the template names, relink the paths found, roots the folders; the other fields are only
  in the output without -0 and in --json.
  -q (--quiet): nothing on standard output on success (except exported content written to -); errors still
  go to standard error.

Exit status:
  0 success; 1 the command could not be done, for example PATH has no notes (the reason is on standard
  error, naming the path or file concerned); 2 the command line is wrong.

Examples:
  velumark-cli add ~/report.docx Remark &quot;Second draft, handed in&quot;
  velumark-cli add ~/report.docx Summary --file notes.txt
  velumark-cli add ~/photos Cover --picture cover.png
  velumark-cli show ~/report.docx --json
  velumark-cli search --content &quot;second draft&quot; --time 2024-05
  velumark-cli copy ~/report.docx ~/report-print.pdf
  velumark-cli backup /mnt/backup

Each command&apos;s usage in detail: velumark-cli COMMAND --help</translation>
    </message>
    <message>
        <source>选项 %1 的取值不对</source>
        <translation>Wrong value for option %1</translation>
    </message>
    <message>
        <source>无法识别的参数（%1）</source>
        <translation>Unrecognized arguments (%1)</translation>
    </message>
    <message>
        <source>缺少参数 %1</source>
        <translation>Missing argument %1</translation>
    </message>
    <message>
        <source>选项不能同时使用（%1）</source>
        <translation>Options cannot be used together (%1)</translation>
    </message>
    <message>
        <source>命令行有误（%1）</source>
        <translation>Error in the command line (%1)</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>显示帮助并退出</source>
        <translation>Show this help and exit</translation>
    </message>
    <message>
        <source>显示版本并退出</source>
        <translation>Show the version and exit</translation>
    </message>
    <message>
        <source>用法</source>
        <translation>Usage</translation>
    </message>
    <message>
        <source>命令</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Arguments</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>TEXT</translation>
    </message>
    <message>
        <source>显示此命令的帮助并退出</source>
        <translation>Show this command&apos;s help and exit</translation>
    </message>
    <message>
        <source>以 JSON 输出（键名固定）</source>
        <translation>Output JSON (fixed key names)</translation>
    </message>
    <message>
        <source>成功时什么也不输出（错误仍写在标准错误上）</source>
        <translation>Output nothing on success (errors still go to standard error)</translation>
    </message>
    <message>
        <source>程序文件夹，优先于 VELUMARK_HOME</source>
        <translation>Program folder, takes precedence over VELUMARK_HOME</translation>
    </message>
    <message>
        <source>数据所在：数据文件或团队库（PostgreSQL 连接串），优先于 VELUMARK_STORE 和 config.ini</source>
        <translation>Where the data is: a data file or a team store (PostgreSQL connection string), takes precedence over VELUMARK_STORE and config.ini</translation>
    </message>
    <message>
        <source>路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>只输出路径（或名称），每个以 NUL 结束，如 find -print0（供 xargs -0 使用），不能与 --json 同用</source>
        <translation>Write the paths (or names) alone, each ended by NUL, as find -print0 does (for xargs -0); not with --json</translation>
    </message>
    <message>
        <source>被注释的文件或文件夹</source>
        <translation>The annotated file or folder</translation>
    </message>
    <message>
        <source>列出 PATH 的注释项：名称、类型、内容（图片：大小和来源文件名）、时间</source>
        <translation>List the items of PATH: name, type, content (pictures: size and source file name), time</translation>
    </message>
    <message>
        <source>只输出这个注释项的内容，原样的字节，不加换行</source>
        <translation>Output only this item&apos;s content, its exact bytes, without a line end</translation>
    </message>
    <message>
        <source>添加或修改 PATH 的注释项 NAME，与注释页的保存相同</source>
        <translation>Add or modify the item NAME of PATH, as saving on the note page does</translation>
    </message>
    <message>
        <source>注释项名称</source>
        <translation>Item name</translation>
    </message>
    <message>
        <source>文本内容</source>
        <translation>Text content</translation>
    </message>
    <message>
        <source>文本内容取自文件 F（- 为标准输入），须为 UTF-8，最多 64 MiB</source>
        <translation>Take the text content from file F (- for standard input); UTF-8, at most 64 MiB</translation>
    </message>
    <message>
        <source>图片注释项，取自图片文件 F（不超过 1 MB）</source>
        <translation>A picture item, taken from picture file F (at most 1 MB)</translation>
    </message>
    <message>
        <source>删除 PATH 的注释项 NAME</source>
        <translation>Delete the item NAME of PATH</translation>
    </message>
    <message>
        <source>列出与 PATH 共享注释的所有路径及其种类（文件、文件夹）</source>
        <translation>List every path that shares the notes of PATH, with its kind (file, folder)</translation>
    </message>
    <message>
        <source>列出 PATH 的注释的操作日志，最早的在前</source>
        <translation>List the operation log of the notes of PATH, oldest first</translation>
    </message>
    <message>
        <source>让 TARGET 共享 PATH 的注释，与管理页的复制注释相同</source>
        <translation>Let TARGET share the notes of PATH, as copying notes on the management page does</translation>
    </message>
    <message>
        <source>要共享注释的文件或文件夹</source>
        <translation>The file or folder that is to share the notes</translation>
    </message>
    <message>
        <source>从注释中移除这些路径；没有路径剩下的注释连同注释项和日志一起删除</source>
        <translation>Remove these paths from their notes; notes left without a path are deleted with their items and log</translation>
    </message>
    <message>
        <source>要移除的路径</source>
        <translation>The paths to remove</translation>
    </message>
    <message>
        <source>搜索注释，与查询页的条件和结果相同</source>
        <translation>Search the notes, with the same conditions and results as the search page</translation>
    </message>
    <message>
        <source>注释内容包含 T</source>
        <translation>The note content contains T</translation>
    </message>
    <message>
        <source>注释项名称包含其中一个词（以逗号分隔）</source>
        <translation>The item name contains one of the words (separated by commas)</translation>
    </message>
    <message>
        <source>路径包含 T</source>
        <translation>The path contains T</translation>
    </message>
    <message>
        <source>注释的创建时间</source>
        <translation>The time the notes were created</translation>
    </message>
    <message>
        <source>注释含有图片（yes）或不含图片（no）</source>
        <translation>The notes hold a picture (yes) or no picture (no)</translation>
    </message>
    <message>
        <source>与查询页相同：文本去掉首尾空白后按包含匹配，其中的 % 和 _ 是通配符，英文字母不分大小写；时间按注释的创建时间匹配，一位数的月、日、时补成两位。
每行输出：加入注释的时间、制表符、路径；各行按注释编号、路径排列。加 -0 时只输出路径。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>As on the search page: a text is matched as contained after leading and trailing blanks are removed; % and _ in it are wildcards, and English letters match in either case. The time matches the time the notes were created; a one-digit month, day or hour is read as two digits.
Each output line: the time the path joined the notes, a tab, the path; lines are ordered by note id, then path. With -0, the paths alone.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>把 PATH 的图片注释项 NAME 导出为文件 FILE</source>
        <translation>Export the picture item NAME of PATH as file FILE</translation>
    </message>
    <message>
        <source>图片注释项名称</source>
        <translation>Picture item name</translation>
    </message>
    <message>
        <source>导出的文件（- 为标准输出）</source>
        <translation>The file exported (- for standard output)</translation>
    </message>
    <message>
        <source>覆盖已存在的普通文件</source>
        <translation>Replace an existing regular file</translation>
    </message>
    <message>
        <source>把 PATH 的注释的操作日志导出为文件 FILE（GBK，每行以换行符结束）</source>
        <translation>Export the operation log of the notes of PATH as file FILE (GBK, each line ended by a line feed)</translation>
    </message>
    <message>
        <source>列出注释项名称模板；add NAME 添加，rm NAME 删除</source>
        <translation>List the item name templates; add NAME adds one, rm NAME deletes one</translation>
    </message>
    <message>
        <source>添加名称模板 NAME（不区分英文字母大小写）</source>
        <translation>Add the name template NAME (English letters in either case are the same)</translation>
    </message>
    <message>
        <source>模板名称</source>
        <translation>Template name</translation>
    </message>
    <message>
        <source>删除名称模板 NAME</source>
        <translation>Delete the name template NAME</translation>
    </message>
    <message>
        <source>把数据备份到 FOLDER（默认为设置中的备份目录），与设置对话框的备份相同</source>
        <translation>Back up the data to FOLDER (by default the backup folder of the settings), as the settings dialog&apos;s backup does</translation>
    </message>
    <message>
        <source>备份目录</source>
        <translation>Backup folder</translation>
    </message>
    <message>
        <source>用备份文件 FILE 恢复数据，先检查文件，并把恢复前的数据保存在备份目录</source>
        <translation>Restore the data from backup file FILE after checking the file, keeping the data as it was before in the backup folder</translation>
    </message>
    <message>
        <source>备份文件</source>
        <translation>Backup file</translation>
    </message>
    <message>
        <source>团队库：确认用备份替换全体成员的注释（没有它不恢复）</source>
        <translation>Team store: confirm that the backup replaces every member&apos;s notes (without it nothing is restored)</translation>
    </message>
    <message>
        <source>数据文件：备份文件的页整个换入。团队库（PostgreSQL）：库中全体成员的注释在一个事务中换成备份文件的，注释编号不会回退；这不能撤销，所以须加 --yes，没有它命令以状态 2 结束，什么也不改。两者都先把恢复前的数据保存为备份目录中的“&lt;时间&gt; 恢复前.bk”。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>Data file: the backup file&apos;s pages are swapped in whole. Team store (PostgreSQL): every member&apos;s notes in the store are replaced by the backup file&apos;s in one transaction; note ids never go back. This cannot be undone, so --yes is required; without it the command ends with status 2 and changes nothing. Both first keep the data as it was before as &quot;&lt;time&gt; 恢复前.bk&quot; in the backup folder.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>检查数据文件的完整性，并列出不存在的路径、没有路径的注释、没有注释的路径和注释已不存在的注释项；文本索引损坏时也列出（它随即标记为需要重建，内容搜索不再使用它）。团队库：列出同样的各项和字符对与内容不符的注释项，数据页的完整性留给服务器自己的工具</source>
        <translation>Check the integrity of the data file and list paths that no longer exist, notes without a path, paths without notes and items whose notes no longer exist; a damaged text index is listed too (it is then marked for rebuilding and the content search no longer uses it). Team store: lists the same, and items whose character pairs do not match their content; the integrity of the data pages is left to the server&apos;s own tools</translation>
    </message>
    <message>
        <source>重建内容搜索的文本索引：丢弃现有的索引，由所有注释项重新建立；团队库：重新计算各注释项的字符对；在终端上显示进度</source>
        <translation>Rebuild the text index of the content search: drop the index and build it again from every item; team store: compute the character pairs of every item again; shows progress on a terminal</translation>
    </message>
    <message>
        <source>在 FOLDER 中找回移动了的文件：列出记录中已不存在的路径找到的匹配；--apply 更新打勾的行</source>
        <translation>Find moved files in FOLDER: list the matches found for recorded paths that no longer exist; --apply updates the ticked rows</translation>
    </message>
    <message>
        <source>要查找的文件夹</source>
        <translation>The folder to search</translation>
    </message>
    <message>
        <source>把注释交给打勾的行找到的路径，与设置对话框的更新相同</source>
        <translation>Give the notes to the paths found on the ticked rows, as the settings dialog&apos;s update does</translation>
    </message>
    <message>
        <source>每行输出：[x] 或 [ ]（是否打勾）、旧路径、找到的路径、匹配方式，以制表符分隔；加 -0 时只输出找到的路径。同一文件、名称大小和时间相同且只有一个候选的行打勾；只是大小和时间相同的行从不打勾。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>Each output line: [x] or [ ] (ticked or not), the old path, the path found, how it matched, separated by tabs; with -0, the paths found alone. Rows of the same file, or with the same name, size and time and one candidate only, are ticked; rows with only the same size and time never are.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>列出 config.ini 中这台计算机的共享根：名称、文件夹、是否已挂载；apply 把记录改成共享形式</source>
        <translation>List this computer&apos;s shared roots in config.ini: name, folder, whether mounted; apply turns the records into the shared form</translation>
    </message>
    <message>
        <source>团队库中，共享根下的路径按“velumark://名称/其余部分”保存，每台计算机按自己的映射显示、打开、查询。每行输出：名称、文件夹、状态，以制表符分隔；加 -0 时只输出文件夹。文件夹中的 .velumark-root 写着共享根的名称，用来分辨已挂载的共享和空的挂载点。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>In a team store, paths under a shared root are kept as &quot;velumark://name/rest&quot;, and each computer shows, opens and searches them through its own mapping. Each output line: name, folder, state, separated by tabs; with -0, the folders alone. The .velumark-root file in a folder holds the shared root&apos;s name, which tells a mounted share from an empty mount point.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>把记录中在共享根下的本地路径在一个事务中改成共享形式，每个路径记下移除和新增两行日志；共享形式已有记录的路径保持不变并列出</source>
        <translation>Turn the recorded local paths under shared roots into the shared form in one transaction, writing two log lines (removed and added) for each path; paths whose shared form is already recorded stay as they are and are listed</translation>
    </message>
    <message>
        <source>未知的命令：%1</source>
        <translation>Unknown command: %1</translation>
    </message>
    <message>
        <source>缺少命令</source>
        <translation>Missing command</translation>
    </message>
    <message>
        <source>多余的参数：%1</source>
        <translation>Extra arguments: %1</translation>
    </message>
    <message>
        <source>-0 不能与 --json 同时使用</source>
        <translation>-0 cannot be used with --json</translation>
    </message>
    <message>
        <source>内容须用 TEXT、--file F 或 --picture F 三者之一给出</source>
        <translation>Give the content with exactly one of TEXT, --file F or --picture F</translation>
    </message>
    <message>
        <source>--file 和 --picture 需要一个文件名</source>
        <translation>--file and --picture need a file name</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>The name</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>The content</translation>
    </message>
    <message>
        <source>%1不是有效的 UTF-8 文本</source>
        <translation>%1 is not valid UTF-8 text</translation>
    </message>
    <message>
        <source>名称不能为空</source>
        <translation>The name cannot be empty</translation>
    </message>
    <message>
        <source>PATH 不能为空</source>
        <translation>PATH cannot be empty</translation>
    </message>
    <message>
        <source>路径不能为空</source>
        <translation>A path cannot be empty</translation>
    </message>
    <message>
        <source>--home 需要一个文件夹</source>
        <translation>--home needs a folder</translation>
    </message>
    <message>
        <source>--store 需要数据文件或团队库的连接串</source>
        <translation>--store needs a data file or a team store&apos;s connection string</translation>
    </message>
    <message>
        <source>找不到数据文件：%1（先启动一次 Velumark，或用 --home 指定程序文件夹）</source>
        <translation>Data file not found: %1 (start Velumark once, or name the program folder with --home)</translation>
    </message>
    <message>
        <source>无法创建数据文件 %1：%2</source>
        <translation>Cannot create the data file %1: %2</translation>
    </message>
    <message>
        <source>无法打开数据文件：%1：%2</source>
        <translation>Cannot open the data file: %1: %2</translation>
    </message>
    <message>
        <source>config.ini：%1（没有使用）</source>
        <translation>config.ini: %1 (not used)</translation>
    </message>
    <message>
        <source>没有注释：%1</source>
        <translation>No notes: %1</translation>
    </message>
    <message>
        <source>图片，%1 字节</source>
        <translation>Picture, %1 bytes</translation>
    </message>
    <message>
        <source>图片，%1 字节，来源 %2</source>
        <translation>Picture, %1 bytes, from %2</translation>
    </message>
    <message>
        <source>文件已存在：%1（用 --force 覆盖）</source>
        <translation>The file exists: %1 (replace it with --force)</translation>
    </message>
    <message>
        <source>%1：%2：%3</source>
        <translation>%1: %2: %3</translation>
    </message>
    <message>
        <source>FILE 为 - 时内容写到标准输出，不能同时用 --json</source>
        <translation>With FILE - the content goes to standard output; --json cannot be used with it</translation>
    </message>
    <message>
        <source>标准输入</source>
        <translation>standard input</translation>
    </message>
    <message>
        <source>不是普通文件（%1）：%2</source>
        <translation>Not a regular file (%1): %2</translation>
    </message>
    <message>
        <source>%1超过 64 MiB（%2 字节）的上限，没有保存</source>
        <translation>%1 is larger than the limit of 64 MiB (%2 bytes); nothing was saved</translation>
    </message>
    <message>
        <source>%1有 %2 字节，超过 64 MiB（%3 字节）的上限，没有保存</source>
        <translation>%1 has %2 bytes, more than the limit of 64 MiB (%3 bytes); nothing was saved</translation>
    </message>
    <message>
        <source>读取文件失败：%1：%2</source>
        <translation>Cannot read the file: %1: %2</translation>
    </message>
    <message>
        <source>团队库被其他窗口或程序锁定，等待 %1 秒后仍无法使用，没有做任何更改：%2（%3）</source>
        <translation>The team store is locked by another window or program and still could not be used after waiting %1 seconds; nothing was changed: %2 (%3)</translation>
    </message>
    <message>
        <source>数据文件被其他窗口或程序锁定，等待 %1 秒后仍无法使用，没有做任何更改：%2（%3）</source>
        <translation>The data file is locked by another window or program and still could not be used after waiting %1 seconds; nothing was changed: %2 (%3)</translation>
    </message>
    <message>
        <source>团队库出错：%1：%2</source>
        <translation>Team store error: %1: %2</translation>
    </message>
    <message>
        <source>数据文件出错：%1：%2</source>
        <translation>Data file error: %1: %2</translation>
    </message>
    <message>
        <source>没有注释项“%1”：%2</source>
        <translation>No item &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>名称：%1
类型：%2
时间：%3
内容：%4</source>
        <translation>Name: %1
Type: %2
Time: %3
Content: %4</translation>
    </message>
    <message>
        <source>打开指定的文件失败：%1</source>
        <translation>Cannot open the file: %1</translation>
    </message>
    <message>
        <source>提供的图片大小不能超过 1 MB：%1</source>
        <translation>A picture cannot be larger than 1 MB: %1</translation>
    </message>
    <message>
        <source>文件不是 UTF-8 文本：%1</source>
        <translation>The file is not UTF-8 text: %1</translation>
    </message>
    <message>
        <source>注释项“%1”的内容为空：%2</source>
        <translation>The content of item &quot;%1&quot; is empty: %2</translation>
    </message>
    <message>
        <source>已修改注释项“%1”</source>
        <translation>Modified item &quot;%1&quot;</translation>
    </message>
    <message>
        <source>已添加注释项“%1”</source>
        <translation>Added item &quot;%1&quot;</translation>
    </message>
    <message>
        <source>已删除注释项“%1”</source>
        <translation>Deleted item &quot;%1&quot;</translation>
    </message>
    <message>
        <source>没有复制注释，该文件(夹)已有自己的注释，要在移除它自己的注释后才能加入：%1</source>
        <translation>Notes not copied: the file or folder has notes of its own, which must be removed before it can join: %1</translation>
    </message>
    <message>
        <source>复制注释失败：%1：%2</source>
        <translation>Copying the notes failed: %1: %2</translation>
    </message>
    <message>
        <source>这些注释已没有路径，已连同注释项和日志一起删除</source>
        <translation>These notes have no path left and were deleted with their items and log</translation>
    </message>
    <message>
        <source>--time 的格式应为 YYYY[-MM[-DD[ HH]]]：%1</source>
        <translation>--time must have the form YYYY[-MM[-DD[ HH]]]: %1</translation>
    </message>
    <message>
        <source>--picture 只能是 yes 或 no：%1</source>
        <translation>--picture can only be yes or no: %1</translation>
    </message>
    <message>
        <source>没有查询条件：请给出 --content、--names、--path、--time 或 --picture</source>
        <translation>No search condition: give --content, --names, --path, --time or --picture</translation>
    </message>
    <message>
        <source>无法创建临时文件：%1</source>
        <translation>Cannot create a temporary file: %1</translation>
    </message>
    <message>
        <source>查询的文字太长，请缩短后再查询。</source>
        <translation>The search text is too long; shorten it and search again.</translation>
    </message>
    <message>
        <source>写临时文件失败：%1</source>
        <translation>Writing the temporary file failed: %1</translation>
    </message>
    <message>
        <source>读临时文件失败：%1</source>
        <translation>Reading the temporary file failed: %1</translation>
    </message>
    <message>
        <source>注释项“%1”不是图片：%2</source>
        <translation>Item &quot;%1&quot; is not a picture: %2</translation>
    </message>
    <message>
        <source>读取图片失败：%1</source>
        <translation>Reading the picture failed: %1</translation>
    </message>
    <message>
        <source>没有可供导出到文件的数据：“%1”</source>
        <translation>No data to export to a file: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>导出图片失败</source>
        <translation>Exporting the picture failed</translation>
    </message>
    <message>
        <source>文件%1导出成功</source>
        <translation>File %1 exported</translation>
    </message>
    <message>
        <source>日志导出失败</source>
        <translation>Exporting the log failed</translation>
    </message>
    <message>
        <source>添加失败：%1</source>
        <translation>Adding failed: %1</translation>
    </message>
    <message>
        <source>已添加模板“%1”</source>
        <translation>Added template &quot;%1&quot;</translation>
    </message>
    <message>
        <source>模板“%1”已存在</source>
        <translation>Template &quot;%1&quot; exists already</translation>
    </message>
    <message>
        <source>删除失败：%1</source>
        <translation>Deleting failed: %1</translation>
    </message>
    <message>
        <source>没有模板“%1”</source>
        <translation>No template &quot;%1&quot;</translation>
    </message>
    <message>
        <source>已删除模板“%1”</source>
        <translation>Deleted template &quot;%1&quot;</translation>
    </message>
    <message>
        <source>备份失败：%1：%2</source>
        <translation>Backup failed: %1: %2</translation>
    </message>
    <message>
        <source>恢复将用备份替换团队库（%1）中全体成员的注释，此操作不能撤销；确认要恢复时加 --yes。没有恢复。</source>
        <translation>Restoring replaces every member&apos;s notes in the team store (%1) with the backup, which cannot be undone; add --yes to confirm the restore. Nothing was restored.</translation>
    </message>
    <message>
        <source>恢复失败：%1：%2</source>
        <translation>Restore failed: %1: %2</translation>
    </message>
    <message>
        <source>恢复成功，恢复前的数据保存在：%1</source>
        <translation>Restored; the data as it was before is kept in: %1</translation>
    </message>
    <message>
        <source>它的表或触发器缺失或被改动</source>
        <translation>its tables or triggers are missing or changed</translation>
    </message>
    <message>
        <source>它已标记为需要重建</source>
        <translation>it is marked for rebuilding</translation>
    </message>
    <message>
        <source>注释项已重新编号（VACUUM 之后）</source>
        <translation>the items were renumbered (after VACUUM)</translation>
    </message>
    <message>
        <source>它的条数与注释项不符</source>
        <translation>its number of rows does not match the items</translation>
    </message>
    <message>
        <source>完整性检查未通过：%1</source>
        <translation>the integrity check failed: %1</translation>
    </message>
    <message>
        <source>注释项（rowid %1）无法通过它找到</source>
        <translation>an item (rowid %1) cannot be found through it</translation>
    </message>
    <message>
        <source>无法读取：%1</source>
        <translation>it cannot be read: %1</translation>
    </message>
    <message>
        <source>团队库的数据页（表和索引在服务器磁盘上的完整性）只能用 PostgreSQL 服务器自己的工具检查，本命令没有检查：例如 amcheck 扩展（verify_heapam、bt_index_check），或用 pg_dump 把整个库读出一遍</source>
        <translation>The data pages of a team store (the integrity of tables and indexes on the server&apos;s disk) can only be checked with the PostgreSQL server&apos;s own tools; this command did not check them: for example the amcheck extension (verify_heapam, bt_index_check), or pg_dump reading the whole database once</translation>
    </message>
    <message>
        <source>完整性检查发现问题：</source>
        <translation>The integrity check found problems:</translation>
    </message>
    <message>
        <source>已记录但不存在的路径：</source>
        <translation>Recorded paths that do not exist:</translation>
    </message>
    <message>
        <source>没有路径的注释：</source>
        <translation>Notes without a path:</translation>
    </message>
    <message>
        <source>注释已不存在的路径：</source>
        <translation>Paths whose notes no longer exist:</translation>
    </message>
    <message>
        <source>注释已不存在的注释项：</source>
        <translation>Items whose notes no longer exist:</translation>
    </message>
    <message>
        <source>字符对与内容不符的注释项（内容搜索可能漏掉它们，velumark-cli reindex 重新计算）：</source>
        <translation>Items whose character pairs do not match their content (the content search may miss them; velumark-cli reindex computes them again):</translation>
    </message>
    <message>
        <source>%1 个注释项的字符对尚未计算：内容搜索逐个读它们（velumark-cli reindex 计算）。</source>
        <translation>The character pairs of %1 item(s) are not computed yet: the content search reads them one by one (velumark-cli reindex computes them).</translation>
    </message>
    <message>
        <source>文本索引已损坏：%1。内容搜索不再使用它，直到重建（窗口打开查询页时，或 velumark-cli reindex）。</source>
        <translation>The text index is damaged: %1. The content search does not use it until it is rebuilt (when a window opens the search page, or velumark-cli reindex).</translation>
    </message>
    <message>
        <source>%1。</source>
        <translation>%1.</translation>
    </message>
    <message>
        <source>正在重新计算字符对：%1%</source>
        <translation>Computing the character pairs again: %1%</translation>
    </message>
    <message>
        <source>正在重建文本索引：%1%</source>
        <translation>Rebuilding the text index: %1%</translation>
    </message>
    <message>
        <source>字符对已重新计算：%1 个注释项，其中 %2 个有改动</source>
        <translation>Character pairs computed again: %1 item(s), %2 of them changed</translation>
    </message>
    <message>
        <source>文本索引已重建，包含 %1 个注释项</source>
        <translation>Text index rebuilt, holding %1 item(s)</translation>
    </message>
    <message>
        <source>找不到文件夹：%1</source>
        <translation>Folder not found: %1</translation>
    </message>
    <message>
        <source>已更新 %1 个路径</source>
        <translation>Updated %1 path(s)</translation>
    </message>
    <message>
        <source>用 --apply 更新打勾的行</source>
        <translation>Use --apply to update the ticked rows</translation>
    </message>
    <message>
        <source>已挂载</source>
        <translation>mounted</translation>
    </message>
    <message>
        <source>没有挂载（文件夹不存在或是空的）</source>
        <translation>not mounted (the folder does not exist or is empty)</translation>
    </message>
    <message>
        <source>挂载的是共享根“%1”</source>
        <translation>the shared root &quot;%1&quot; is mounted</translation>
    </message>
    <message>
        <source>数据文件按原样保存路径，共享根只用于团队库：%1</source>
        <translation>A data file keeps paths as they are; shared roots are only used by a team store: %1</translation>
    </message>
    <message>
        <source>数据文件按原样保存路径，共享根只用于团队库，没有做任何更改：%1</source>
        <translation>A data file keeps paths as they are; shared roots are only used by a team store. Nothing was changed: %1</translation>
    </message>
    <message>
        <source>config.ini 的 [shared roots] 中没有共享根，没有做任何更改</source>
        <translation>There is no shared root under [shared roots] in config.ini; nothing was changed</translation>
    </message>
    <message>
        <source>未改写（%1 已有记录）：%2</source>
        <translation>Not rewritten (%1 is recorded already): %2</translation>
    </message>
    <message>
        <source>已改写 %1 个路径</source>
        <translation>Rewrote %1 path(s)</translation>
    </message>
    <message>
        <source>把 FROM 的全部注释数据复制到空的 TO：在数据文件与团队库（PostgreSQL）之间搬迁，逐行、逐字节不变</source>
        <translation>Copy all the notes data of FROM to the empty TO: moves between a data file and a team store (PostgreSQL), row by row and byte for byte</translation>
    </message>
    <message>
        <source>复制的来源：数据文件或团队库</source>
        <translation>The source of the copy: a data file or a team store</translation>
    </message>
    <message>
        <source>复制的目标：空的数据文件或团队库</source>
        <translation>The target of the copy: an empty data file or team store</translation>
    </message>
    <message>
        <source>FROM、TO 是数据文件的路径，或 PostgreSQL 的连接串（postgresql://… 或 key=value 形式，例如 &quot;service=velumark&quot;）；显示时其中的密码换成 ***。
TO 必须是空的：没有注释、路径、注释项、日志和路径标识。不存在的数据文件按交付的结构建立，空的数据库建立 Velumark 的表；TO 的名称模板换成 FROM 的。
FROM 中 TO 无法原样存放的值（例如整数列里的文字）全部列出，这时什么也不写。复制在一个事务中完成，失败时 TO 保持原样；FROM 只读不写。在终端上显示进度。
JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>FROM and TO are paths of data files, or PostgreSQL connection strings (postgresql://... or the key=value form, such as &quot;service=velumark&quot;); a password in them is shown as ***.
TO must be empty: no notes, paths, items, log or path identities. A data file that does not exist is made with the delivered structure; an empty database gets the Velumark tables; the name templates of TO are replaced by those of FROM.
Values of FROM that TO cannot hold as they are (such as text in an integer column) are all listed, and then nothing is written. The copy is one transaction; on failure TO stays as it was; FROM is only read. Shows progress on a terminal.
The form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>FROM 和 TO 不能为空；用法见 velumark-cli copy-store --help</source>
        <translation>FROM and TO cannot be empty; for usage see velumark-cli copy-store --help</translation>
    </message>
    <message>
        <source>正在复制：%1%（%2/%3 行）</source>
        <translation>Copying: %1% (%2/%3 rows)</translation>
    </message>
    <message>
        <source>已复制到“%1”：%2 个注释、%3 个路径、%4 个注释项、%5 行日志、%6 个名称模板、%7 个路径标识；下一个注释编号是 %8</source>
        <translation>Copied to &quot;%1&quot;: %2 note set(s), %3 path(s), %4 item(s), %5 log line(s), %6 name template(s), %7 path identity record(s); the next note id is %8</translation>
    </message>
    <message>
        <source>把 FOLDER 的 descript.ion（一些文件管理器在每个文件夹中保存文件说明的隐藏文件）中的说明导入为各文件的注释项“备注”</source>
        <translation>Import the descriptions in the descript.ion of FOLDER (the hidden file in which some file managers keep file descriptions in each folder) as each file&apos;s item &quot;备注&quot;</translation>
    </message>
    <message>
        <source>把 FOLDER 中带注释项 NAME（默认“备注”，只取文本注释项）的文件和文件夹写入 FOLDER 的 descript.ion，其他行原样保留</source>
        <translation>Write the files and folders in FOLDER that have the item NAME (by default &quot;备注&quot;; text items only) into the descript.ion of FOLDER, keeping the other lines as they are</translation>
    </message>
    <message>
        <source>含有 descript.ion 的文件夹</source>
        <translation>The folder holding descript.ion</translation>
    </message>
    <message>
        <source>也导入各层子文件夹的 descript.ion（不进入符号链接的文件夹）</source>
        <translation>Also import the descript.ion of every subfolder below (folders reached through a symbolic link are not entered)</translation>
    </message>
    <message>
        <source>已有“备注”的文件也换成 descript.ion 中的说明（否则跳过并列出）</source>
        <translation>Also replace the &quot;备注&quot; of files that have one by the description in descript.ion (otherwise they are skipped and listed)</translation>
    </message>
    <message>
        <source>descript.ion 每行是一个文件或子文件夹的名称（含空格的名称加双引号）和它的说明；多行的说明中 \n 是换行，\\ 是反斜杠，行末是字节 0x04 0xC2。文件有 UTF-8 的 BOM 或是有效的 UTF-8 时按 UTF-8 读，否则按 GBK 读；UTF-8 和 GBK 的行混在一起时逐行按各自的编码读。同一名称有多行时以最后一行为准，前面的行跳过并列出。名称按原样的字节与文件夹中的文件比较，区分大小写。
先读完所有 descript.ion，再逐个文件保存，每个文件的“备注”是一个事务，与 add 相同；失败时此前保存的保留。不存在的文件、说明为空的行和不是这个文件夹中的名称跳过并列出。
每行输出：结果、制表符、路径；最后一行是合计。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>Each line of descript.ion is the name of a file or subfolder (in double quotes when it holds blanks) and its description; in a description of several lines \n is a line break and \\ a backslash, and the line ends with the bytes 0x04 0xC2. A file with a UTF-8 BOM, or that is valid UTF-8, is read as UTF-8, otherwise as GBK; a file mixing UTF-8 and GBK lines is read line by line, each in its own encoding. When several lines name one file, the last one counts; the earlier ones are skipped and listed. Names are compared with the files in the folder as their exact bytes, case-sensitively.
Every descript.ion is read first, then the files are saved one by one; each file&apos;s &quot;备注&quot; is one transaction, as with add; on failure what was saved before stays. Files that do not exist, lines with an empty description and names that are not in this folder are skipped and listed.
Each output line: the result, a tab, the path; the last line is the total.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>要写出 descript.ion 的文件夹</source>
        <translation>The folder to write descript.ion in</translation>
    </message>
    <message>
        <source>写出的注释项名称，默认“备注”</source>
        <translation>The name of the item written, by default &quot;备注&quot;</translation>
    </message>
    <message>
        <source>新建的 descript.ion 用 GBK（默认 UTF-8 带 BOM）</source>
        <translation>A new descript.ion is GBK (by default UTF-8 with a BOM)</translation>
    </message>
    <message>
        <source>只写出直接在 FOLDER 中、带文本注释项 NAME 的文件和子文件夹，名称按原样的字节比较，区分大小写。已有的 descript.ion 保持它的编码（UTF-8 带或不带 BOM，或 GBK；只有 ASCII 的文件加 --gbk 时按 GBK；UTF-8 和 GBK 的行混在一起的文件，写入的行用 UTF-8）、其他文件的行、其他程序在 0x04 之后的数据和每行的换行符，逐字节不变；同一名称有多行时改写最后一行；新增的行用文件第一行的换行符，新文件用 CR LF。多行的注释写成一行：换行写作 \n，反斜杠写作 \\，行末是字节 0x04 0xC2。
有注释无法用文件的编码写出时，列出文件和所在的行，什么也不写。文件先写在旁边，再改名替换。
每行输出：结果、制表符、路径；最后一行是合计。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>Only files and subfolders directly in FOLDER that have the text item NAME are written; names are compared as their exact bytes, case-sensitively. An existing descript.ion keeps its encoding (UTF-8 with or without a BOM, or GBK; a file of ASCII only is taken as GBK with --gbk; in a file mixing UTF-8 and GBK lines the lines written are UTF-8), the lines of other files, other programs&apos; data after 0x04 and each line&apos;s line end, byte for byte; of several lines for one name the last is rewritten; new lines take the line end of the file&apos;s first line, a new file CR LF. A note of several lines is written as one line: a line break as \n, a backslash as \\, and the line ends with the bytes 0x04 0xC2.
When a note cannot be written in the file&apos;s encoding, the files and their lines are listed and nothing is written. The file is written beside the old one first, then renamed over it.
Each output line: the result, a tab, the path; the last line is the total.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>FOLDER 不能为空</source>
        <translation>FOLDER cannot be empty</translation>
    </message>
    <message>
        <source>共享根没有映射到这台计算机或没有挂载：%1</source>
        <translation>The shared root is not mapped on this computer or not mounted: %1</translation>
    </message>
    <message>
        <source>%1 超过 64 MiB</source>
        <translation>%1 is larger than 64 MiB</translation>
    </message>
    <message>
        <source>已有“备注”</source>
        <translation>has &quot;备注&quot; already</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>说明为空</source>
        <translation>the description is empty</translation>
    </message>
    <message>
        <source>名称不是这个文件夹中的文件</source>
        <translation>the name is not a file in this folder</translation>
    </message>
    <message>
        <source>读取文件夹失败：%1：%2</source>
        <translation>Cannot read the folder: %1: %2</translation>
    </message>
    <message>
        <source>没有找到 descript.ion：%1（含子文件夹）</source>
        <translation>No descript.ion found: %1 (subfolders included)</translation>
    </message>
    <message>
        <source>没有找到 descript.ion：%1</source>
        <translation>No descript.ion found: %1</translation>
    </message>
    <message>
        <source>%1：%2（此前的 %3 个已导入）</source>
        <translation>%1: %2 (the %3 before were imported)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>已替换</source>
        <translation>Replaced</translation>
    </message>
    <message>
        <source>已导入</source>
        <translation>Imported</translation>
    </message>
    <message>
        <source>已跳过（%1）	%2 第 %3 行</source>
        <translation>Skipped (%1)	%2 line %3</translation>
    </message>
    <message>
        <source>已跳过（%1）	%2</source>
        <translation>Skipped (%1)	%2</translation>
    </message>
    <message>
        <source>从 %1 个 descript.ion 导入了 %2 个备注，跳过 %3 个</source>
        <translation>Imported %2 description(s) as &quot;备注&quot; from %1 descript.ion file(s), skipped %3</translation>
    </message>
    <message>
        <source>（已有“备注”的文件用 --replace 替换）</source>
        <translation> (replace the &quot;备注&quot; of files that have one with --replace)</translation>
    </message>
    <message>
        <source>不是 UTF-8 的字节 %1</source>
        <translation>the byte %1, which is not UTF-8</translation>
    </message>
    <message>
        <source>控制字符 %1</source>
        <translation>the control character %1</translation>
    </message>
    <message>
        <source>“%1”（%2）</source>
        <translation>&quot;%1&quot; (%2)</translation>
    </message>
    <message>
        <source>--item 须是非空的 UTF-8 文本</source>
        <translation>--item must be non-empty UTF-8 text</translation>
    </message>
    <message>
        <source>不是普通文件，不会覆盖：%1</source>
        <translation>Not a regular file, not replaced: %1</translation>
    </message>
    <message>
        <source>%1：文件名中的%2无法写入 %3 的 descript.ion</source>
        <translation>%1: %2 in the file name cannot be written to a %3 descript.ion</translation>
    </message>
    <message>
        <source>%1：注释项“%2”第 %3 行的%4无法用 %5 写出</source>
        <translation>%1: %4 on line %3 of the item &quot;%2&quot; cannot be written in %5</translation>
    </message>
    <message>
        <source>没有写出 %1：</source>
        <translation>Nothing written to %1:</translation>
    </message>
    <message>
        <source>写入文件失败：%1：%2</source>
        <translation>Writing the file failed: %1: %2</translation>
    </message>
    <message>
        <source>已跳过（“%1”是%2注释项）	%3</source>
        <translation>Skipped (&quot;%1&quot; is a %2 item)	%3</translation>
    </message>
    <message>
        <source>已新增</source>
        <translation>Added</translation>
    </message>
    <message>
        <source>已更新</source>
        <translation>Updated</translation>
    </message>
    <message>
        <source>已写出 %1：新增 %2 行，更新 %3 行，%4 行已相同</source>
        <translation>Wrote %1: %2 line(s) added, %3 updated, %4 the same already</translation>
    </message>
    <message>
        <source>%1 已是最新，没有更改</source>
        <translation>%1 is up to date; nothing changed</translation>
    </message>
    <message>
        <source>%1 中没有带文本注释项“%2”的文件，没有写出 descript.ion</source>
        <translation>No file in %1 has the text item &quot;%2&quot;; no descript.ion was written</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>文件(夹)</source>
        <translation>File or folder</translation>
    </message>
    <message>
        <source>注释 %1</source>
        <translation>Notes %1</translation>
    </message>
    <message>
        <source>创建于 %1</source>
        <translation>Created %1</translation>
    </message>
    <message>
        <source>路径</source>
        <translation>Paths</translation>
    </message>
    <message>
        <source>%1 %2，记录于 %3</source>
        <translation>%1 %2, recorded %3</translation>
    </message>
    <message>
        <source>注释项</source>
        <translation>Items</translation>
    </message>
    <message>
        <source>（没有注释项）</source>
        <translation>(no items)</translation>
    </message>
    <message>
        <source>类型：%1，保存于 %2</source>
        <translation>Type: %1, saved %2</translation>
    </message>
    <message>
        <source>；图片（%1 字节）没有导出</source>
        <translation>; picture (%1 bytes) not exported</translation>
    </message>
    <message>
        <source>；图片（%1 字节，来源 %2）没有导出</source>
        <translation>; picture (%1 bytes, from %2) not exported</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>（没有日志）</source>
        <translation>(no log)</translation>
    </message>
    <message>
        <source>%1 不是 Base64 文本</source>
        <translation>%1 is not Base64 text</translation>
    </message>
    <message>
        <source>%1 缺失</source>
        <translation>%1 is missing</translation>
    </message>
    <message>
        <source>%1 应为文本</source>
        <translation>%1 should be a text</translation>
    </message>
    <message>
        <source>%1 应为数组</source>
        <translation>%1 should be an array</translation>
    </message>
    <message>
        <source>%1中的每一项应为对象</source>
        <translation>every entry of %1 should be an object</translation>
    </message>
    <message>
        <source>不是有效的 JSON（%1）</source>
        <translation>not valid JSON (%1)</translation>
    </message>
    <message>
        <source>不是 JSON 对象</source>
        <translation>not a JSON object</translation>
    </message>
    <message>
        <source>没有 format，不是 Velumark 导出的注释</source>
        <translation>no format: not notes exported by Velumark</translation>
    </message>
    <message>
        <source>格式版本是 %1，本程序只认识版本 %2</source>
        <translation>the format version is %1; this program knows only version %2</translation>
    </message>
    <message>
        <source>id 应为正整数</source>
        <translation>id should be a positive integer</translation>
    </message>
    <message>
        <source>paths 中没有路径</source>
        <translation>no path in paths</translation>
    </message>
    <message>
        <source>路径重复：%1</source>
        <translation>path repeated: %1</translation>
    </message>
    <message>
        <source>注释项名称重复：%1</source>
        <translation>item name repeated: %1</translation>
    </message>
    <message>
        <source>value_kind 只能是 text、blob 或 null：%1</source>
        <translation>value_kind can only be text, blob or null: %1</translation>
    </message>
    <message>
        <source>%1超过 1 GiB，没有导入</source>
        <translation>%1 is larger than 1 GiB; nothing was imported</translation>
    </message>
    <message>
        <source>第 %1 行：%2；没有导入任何注释：%3</source>
        <translation>Line %1: %2; no notes were imported: %3</translation>
    </message>
    <message>
        <source>导出的内容写到标准输出时不能同时用 --json；用 -o FILE 写到文件，用法见 velumark-cli export --help</source>
        <translation>With the exported content on standard output --json cannot be used; write to a file with -o FILE, for usage see velumark-cli export --help</translation>
    </message>
    <message>
        <source>Velumark 注释</source>
        <translation>Velumark notes</translation>
    </message>
    <message>
        <source>导出失败：%1：%2</source>
        <translation>Export failed: %1: %2</translation>
    </message>
    <message>
        <source>已导出 %1 个注释：%2</source>
        <translation>Exported %1 note set(s): %2</translation>
    </message>
    <message>
        <source>已导入注释 %1（文件中为 %2）：%3</source>
        <translation>Imported notes %1 (%2 in the file): %3</translation>
    </message>
    <message>
        <source>已导入注释 %1：%2</source>
        <translation>Imported notes %1: %2</translation>
    </message>
    <message>
        <source>已有注释，注释项已替换：%1</source>
        <translation>Has notes already, items replaced: %1</translation>
    </message>
    <message>
        <source>已有注释，跳过：%1</source>
        <translation>Has notes already, skipped: %1</translation>
    </message>
    <message>
        <source>未导入（同一注释的其他路径已有注释）：%1</source>
        <translation>Not imported (another path of the same notes has notes already): %1</translation>
    </message>
    <message>
        <source>导入 %1 个注释，跳过 %2 个</source>
        <translation>Imported %1 note set(s), skipped %2</translation>
    </message>
    <message>
        <source>（其中 %1 个替换了已有注释的注释项）</source>
        <translation> (%1 of them replaced the items of existing notes)</translation>
    </message>
    <message>
        <source>导出所有注释（或 --under PATH 下的）：路径、注释项、日志和时间，默认为 JSON Lines</source>
        <translation>Export all the notes (or those under --under PATH): paths, items, log and times, by default as JSON Lines</translation>
    </message>
    <message>
        <source>jsonl（完整，可由 import 读回）、csv 或 markdown（便于阅读的报告）</source>
        <translation>jsonl (complete, import reads it back), csv or markdown (a report for reading)</translation>
    </message>
    <message>
        <source>只导出有路径在 PATH 之内（或就是 PATH）的注释</source>
        <translation>Export only the notes with a path inside PATH (or PATH itself)</translation>
    </message>
    <message>
        <source>写到文件 FILE（默认为标准输出）</source>
        <translation>Write to file FILE (by default standard output)</translation>
    </message>
    <message>
        <source>所有注释在同一时刻的状态：导出期间其他窗口的更改要么全部在内，要么全不在内。路径按数据中保存的形式（原样的字节，团队库中共享根下的路径为 velumark://名称/...）导出。
jsonl：每行一个注释，图片为 Base64，不是 UTF-8 的文本另有“键名_base64”；格式见 docs/export-format.md。
csv：RFC 4180，以逗号分隔，每行以 CR LF 结束，每个路径的每个注释项一行，列为 note_id,path,path_kind,item,item_type,item_value,item_time,item_source；图片不导出，只有名称和来源文件名；不含日志。
markdown：每个注释一节，列出路径、注释项（图片只列名称）和日志。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>The notes as they all are at one moment: changes made by other windows meanwhile are either all in or all out. Paths are exported in the form kept in the data (their exact bytes; in a team store paths under a shared root as velumark://name/...).
jsonl: one line per note set, pictures in Base64, a text that is not UTF-8 with an extra &quot;key_base64&quot;; the format is described in docs/export-format.md.
csv: RFC 4180, separated by commas, each line ended by CR LF, one line per item of each path, with the columns note_id,path,path_kind,item,item_type,item_value,item_time,item_source; pictures are not exported, only their names and source file names; no log.
markdown: one section per note set, listing the paths, the items (pictures by name only) and the log.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>把 export 导出的 JSON Lines 文件 FILE 合并到数据中，整个导入是一个事务</source>
        <translation>Merge the JSON Lines file FILE written by export into the data; the whole import is one transaction</translation>
    </message>
    <message>
        <source>要导入的文件（- 为标准输入）</source>
        <translation>The file to import (- for standard input)</translation>
    </message>
    <message>
        <source>已有注释的路径：用文件中的注释项替换它们的注释项</source>
        <translation>Paths with notes already: replace their items by the items in the file</translation>
    </message>
    <message>
        <source>路径都还没有注释的注释按原样加入：路径、注释项、日志和它们的时间，注释编号在数据中未用过时保持不变。有路径已有注释的注释整个跳过并列出；加 --replace 时，这些路径的注释的注释项换成文件中的，其余路径不加入。文件有一行不对时什么也不导入，路径为空、不是绝对路径或含有 NUL 字符的行也是。路径按文件中的字节记录；去掉重复的“/”、“/./”和末尾的“/”后已有注释的路径也算已有注释。超过 1 MB 的图片照样导入，并给出警告。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>Note sets none of whose paths has notes yet are added as they are: paths, items, log and their times; a note id is kept when the data has not used it. A note set with a path that has notes already is skipped whole and listed; with --replace the items of those paths&apos; notes are replaced by the file&apos;s, and its other paths are not added. When one line of the file is wrong, nothing is imported, and so for a line with a path that is empty, not absolute or holds a NUL character. Paths are recorded as the file&apos;s bytes; a path that has notes once repeated &quot;/&quot;, &quot;/./&quot; and a &quot;/&quot; at its end are taken out counts as having notes. Pictures larger than 1 MB are imported all the same, each named on standard error.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>列出所有有注释的路径（或以 PREFIX 开头的）及其注释编号</source>
        <translation>List every path with notes (or those beginning with PREFIX) and its note id</translation>
    </message>
    <message>
        <source>只列出以此开头的路径</source>
        <translation>List only the paths beginning with this</translation>
    </message>
    <message>
        <source>每条记录：注释编号、制表符、路径，按路径排列；加 -0 时只输出路径。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>Each record: note id, a tab, the path, ordered by path; with -0, the paths alone.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>%1；用法见 %2 --help</source>
        <translation>%1; for usage see %2 --help</translation>
    </message>
    <message>
        <source>不存在</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>skipped</translation>
    </message>
    <message>
        <source>文件系统不支持文件属性</source>
        <translation>the file system does not support file attributes</translation>
    </message>
    <message>
        <source>无法读取文件属性：%1</source>
        <translation>cannot read the file attribute: %1</translation>
    </message>
    <message>
        <source>没有 user.xdg.comment</source>
        <translation>no user.xdg.comment</translation>
    </message>
    <message>
        <source>user.xdg.comment 不是有效的 UTF-8 文本</source>
        <translation>user.xdg.comment is not valid UTF-8 text</translation>
    </message>
    <message>
        <source>user.xdg.comment 是 Velumark 写入的</source>
        <translation>user.xdg.comment was written by Velumark</translation>
    </message>
    <message>
        <source>已有注释项“备注”（--replace 替换它）</source>
        <translation>has the item &quot;备注&quot; already (--replace replaces it)</translation>
    </message>
    <message>
        <source>注释项“备注”已是这个文本</source>
        <translation>the item &quot;备注&quot; holds this text already</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>replaced</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>imported</translation>
    </message>
    <message>
        <source>截短到文件系统允许的长度</source>
        <translation>cut to the length the file system allows</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>written</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>removed</translation>
    </message>
    <message>
        <source>没有文本注释项</source>
        <translation>no text items</translation>
    </message>
    <message>
        <source>不变</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>保留</source>
        <translation>kept</translation>
    </message>
    <message>
        <source>已有不是 Velumark 写入的文本</source>
        <translation>holds a text Velumark did not write</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>unsupported</translation>
    </message>
    <message>
        <source>文件系统不支持或不允许写入文件属性</source>
        <translation>the file system does not support or allow writing file attributes</translation>
    </message>
    <message>
        <source>文件属性 user.xdg.comment（文件管理器显示、桌面搜索索引的注释）：import 取为注释项，write 写入注释</source>
        <translation>The file attribute user.xdg.comment (notes shown by file managers and indexed by desktop search): import takes it as an item, write writes the notes to it</translation>
    </message>
    <message>
        <source>写入的是注释中除图片以外的注释项，每项一行“名称：内容”，最长约 4 KB（更长的截短并以“…”结束）。Velumark 记下自己写入的文本：别的程序或用户写入的文本不会被覆盖或删除，只会列出。设置中勾选“在文件属性中显示注释”（config.ini 的 [interop] xattr=1）后，每次更改注释都会这样写入。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>What is written are the items of the notes except pictures, one line &quot;name: content&quot; each, at most about 4 KB (longer text is cut and ends with &quot;...&quot;). Velumark remembers the texts it wrote: a text written by another program or by the user is never replaced or removed, only listed. With &quot;Show notes in file attributes&quot; ticked in the settings ([interop] xattr=1 in config.ini), every change of the notes is written like this.
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>把各路径已有的 user.xdg.comment 取为注释项“备注”</source>
        <translation>Take the user.xdg.comment each path has as the item &quot;备注&quot;</translation>
    </message>
    <message>
        <source>文件或文件夹</source>
        <translation>A file or folder</translation>
    </message>
    <message>
        <source>也导入文件夹中各层的文件和文件夹</source>
        <translation>Also import the files and folders at every level inside a folder</translation>
    </message>
    <message>
        <source>替换已有的注释项“备注”（没有它时跳过这样的路径）</source>
        <translation>Replace an existing item &quot;备注&quot; (without it such paths are skipped)</translation>
    </message>
    <message>
        <source>现在把各路径的注释写入 user.xdg.comment，规则与设置中的相同</source>
        <translation>Write the notes of each path to user.xdg.comment now, by the same rules as the settings</translation>
    </message>
    <message>
        <source>缺少命令 import 或 write；用法见 velumark-cli xattr --help</source>
        <translation>Missing command import or write; for usage see velumark-cli xattr --help</translation>
    </message>
    <message>
        <source>不提问，直接优化</source>
        <translation>optimize without asking</translation>
    </message>
    <message>
        <source>优化将把数据文件转换为 %1 KB 的数据页：先备份到 %3，再重写整个文件并重建文本索引。转换期间其他窗口的保存须等待，超过 %2 秒即失败。要继续吗？[y/N] </source>
        <translation>Optimizing converts the data file to %1 KB pages: it first backs up to %3, then rewrites the whole file and rebuilds the text index. Meanwhile other windows&apos; saves wait, and fail after %2 seconds. Continue? [y/N] </translation>
    </message>
    <message>
        <source>把数据文件转换为新数据文件的页大小（16 KB），使内容搜索更快；先备份，须确认（或加 --yes）</source>
        <translation>Converts the data file to the page size of new data files (16 KB) for faster content searches; backs up first, asks for confirmation (or give --yes)</translation>
    </message>
    <message>
        <source>先检查磁盘空间（转换需要约两倍于数据文件的空间，备份还需要一倍），再把数据文件备份到设置中的备份目录，然后设置页大小并执行 VACUUM，最后在一个事务中重建文本索引。VACUUM 期间数据文件被锁定：其他窗口和脚本的保存须等待，超过 5 秒即失败。任何一步失败时，该步之前的数据保持原样。已是 16 KB 的数据文件不需要优化；团队库（PostgreSQL）不能优化。
不加 --yes 时先在标准错误上提问，从标准输入读回答（y 继续）；没有确认时以状态 1 结束，什么也不改。各步骤写在标准错误上（-q 时不写）。
路径的写法、JSON 的形式和退出状态见 velumark-cli --help。</source>
        <translation>First checks the free disk space (the conversion needs about twice the data file&apos;s size, the backup once more), then backs the data file up into the backup folder of the settings, sets the page size and runs VACUUM, and finally rebuilds the text index in one transaction. During the VACUUM the data file is locked: saves of other windows and scripts wait, and fail after 5 seconds. When a step fails, the data stays as it was before that step. A data file with 16 KB pages needs no optimizing; a team store (PostgreSQL) cannot be optimized.
Without --yes it first asks on standard error and reads the answer from standard input (y goes on); without a confirmation it ends with status 1 and changes nothing. The steps are written on standard error (not with -q).
How paths are written, the form of the JSON and the exit status: see velumark-cli --help.</translation>
    </message>
    <message>
        <source>没有确认，没有优化（不提问时加 --yes）</source>
        <translation>Not confirmed; nothing was optimized (add --yes to skip the question)</translation>
    </message>
    <message>
        <source>正在备份…</source>
        <translation>Backing up…</translation>
    </message>
    <message>
        <source>正在转换数据页（VACUUM）…</source>
        <translation>Converting the pages (VACUUM)…</translation>
    </message>
    <message>
        <source>正在重建文本索引…</source>
        <translation>Rebuilding the text index…</translation>
    </message>
    <message>
        <source>（优化前的备份：%1）</source>
        <translation> (backup made before optimizing: %1)</translation>
    </message>
    <message>
        <source>优化前的备份：%1</source>
        <translation>Backup made before optimizing: %1</translation>
    </message>
    <message>
        <source>损坏的数据页只属于文本索引或不属于任何表，注释完整：velumark-cli reindex 会重建索引并重写数据文件。</source>
        <translation>The damaged pages belong only to the text index or to no table; the notes are whole: velumark-cli reindex rebuilds the index and rewrites the store file.</translation>
    </message>
    <message>
        <source>注释所在的数据页已损坏：请用备份恢复（velumark-cli restore）。</source>
        <translation>Pages holding notes are damaged: restore a backup (velumark-cli restore).</translation>
    </message>
    <message>
        <source>后面还有同名的行</source>
        <translation>a later line names it too</translation>
    </message>
    <message>
        <source>%1 中 UTF-8 和 GBK 的行混在一起，已逐行按各自的编码读取</source>
        <translation>%1 mixes UTF-8 and GBK lines: each line was read in its own encoding</translation>
    </message>
    <message>
        <source>路径中有 NUL 字符</source>
        <translation>the path holds a NUL character</translation>
    </message>
    <message>
        <source>路径不是绝对路径：%1</source>
        <translation>the path is not absolute: %1</translation>
    </message>
    <message>
        <source>注释 %1 的图片“%2”有 %3 字节，超过注释页能放入的 1 MB（1048576 字节），已原样导入</source>
        <translation>the picture “%2” of note %1 has %3 bytes, more than the 1 MB (1048576 bytes) the note page takes; imported as it is</translation>
    </message>
    <message>
        <source>已有注释（记录为 %2），注释项已替换：%1</source>
        <translation>Has notes already (recorded as %2), items replaced: %1</translation>
    </message>
    <message>
        <source>已有注释（记录为 %2），跳过：%1</source>
        <translation>Has notes already (recorded as %2), skipped: %1</translation>
    </message>
    <message>
        <source>PATH 不存在也添加（否则拒绝，以免拼错的路径留下找不到的注释）</source>
        <translation>add even when PATH does not exist (otherwise refused, so that a mistyped path leaves no notes nobody finds)</translation>
    </message>
    <message>
        <source>不存在：%1</source>
        <translation>Does not exist: %1</translation>
    </message>
    <message>
        <source>已不是记录的那个文件（移动或替换过）</source>
        <translation>no longer the file recorded (moved or replaced)</translation>
    </message>
    <message>
        <source>不属于 Velumark 的对象（触发器和视图可能在保存时改动、删除注释或使保存失败，表和索引只是多余的数据）：</source>
        <translation>Objects that are not Velumark&apos;s (triggers and views may change or delete notes when saving, or make saves fail; tables and indexes are only extra data):</translation>
    </message>
    <message>
        <source>数据表的结构不能使用：</source>
        <translation>Tables whose structure cannot be used:</translation>
    </message>
    <message>
        <source>注释 %1（源库中为 %2，超过可保留的编号上限）</source>
        <translation>Note %1 (%2 in the source, above the largest id that is kept)</translation>
    </message>
</context>
</TS>
