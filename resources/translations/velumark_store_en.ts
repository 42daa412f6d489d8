<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>store</name>
    <message>
        <source>注释时间中的年份不能超过3000</source>
        <translation>The year of the note time cannot be over 3000</translation>
    </message>
    <message>
        <source>注释时间中的月份不能超过12</source>
        <translation>The month of the note time cannot be over 12</translation>
    </message>
    <message>
        <source>注释时间中的日不能超过31</source>
        <translation>The day of the note time cannot be over 31</translation>
    </message>
    <message>
        <source>注释时间中的时不能超过23</source>
        <translation>The hour of the note time cannot be over 23</translation>
    </message>
    <message>
        <source>这个版本的 Velumark 不支持团队库（PostgreSQL）：“%1”。</source>
        <translation>This version of Velumark does not support team stores (PostgreSQL): &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>添加文件注释失败，请重试</source>
        <translation>Could not add the note. Please try again</translation>
    </message>
    <message>
        <source>这个库不能记录 Velumark 写入的文件属性（缺少表 velumark_xattr 或没有修改它的权限）</source>
        <translation>This store cannot record the file attributes Velumark writes (the table velumark_xattr is missing or may not be modified)</translation>
    </message>
    <message>
        <source>%1 个注释</source>
        <translation>%1 notes</translation>
    </message>
    <message>
        <source>%1 个路径</source>
        <translation>%1 paths</translation>
    </message>
    <message>
        <source>%1 个注释项</source>
        <translation>%1 items</translation>
    </message>
    <message>
        <source>%1 行日志</source>
        <translation>%1 log lines</translation>
    </message>
    <message>
        <source>%1 个名称模板</source>
        <translation>%1 name templates</translation>
    </message>
    <message>
        <source>%1 个路径标识</source>
        <translation>%1 path identities</translation>
    </message>
    <message>
        <source>找不到数据文件</source>
        <translation>The data file was not found</translation>
    </message>
    <message>
        <source>“%1”没有给出一个整数</source>
        <translation>&quot;%1&quot; did not give an integer</translation>
    </message>
    <message>
        <source>这个数据库里没有 Velumark 的团队库</source>
        <translation>This database holds no Velumark team store</translation>
    </message>
    <message>
        <source>团队库的版本记录缺失或无法读取</source>
        <translation>The team store&apos;s version record is missing or cannot be read</translation>
    </message>
    <message>
        <source>团队库的结构版本是 %1，本程序认识的版本是 %2</source>
        <translation>The team store&apos;s schema version is %1; this program knows version %2</translation>
    </message>
    <message>
        <source>表 %1 的行号无法读取：%2</source>
        <translation>A row number of table %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>表 %1 第 %2 行的 %3 无法读取</source>
        <translation>Column %3 of row %2 of table %1 cannot be read</translation>
    </message>
    <message>
        <source>表 %1，第 %2 行，列 %3：%4</source>
        <translation>Table %1, row %2, column %3: %4</translation>
    </message>
    <message>
        <source>源和目标是同一个数据文件“%1”，没有复制。</source>
        <translation>The source and the target are the same data file &quot;%1&quot;; nothing was copied.</translation>
    </message>
    <message>
        <source>无法读取源库“%1”：%2</source>
        <translation>Cannot read the source store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>源库“%1”中有 %2 个值无法原样存入目标库“%3”，没有复制任何内容：</source>
        <translation>The source store &quot;%1&quot; holds %2 values that the target store &quot;%3&quot; cannot keep as they are; nothing was copied:</translation>
    </message>
    <message>
        <source>无法写入目标库“%1”：%2。目标库没有改动。</source>
        <translation>Cannot write the target store &quot;%1&quot;: %2. The target store was not changed.</translation>
    </message>
    <message>
        <source>无法写入目标库“%1”：%2</source>
        <translation>Cannot write the target store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>%1、%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>目标库“%1”不是空的（已有 %2），没有复制，也没有改动它。</source>
        <translation>The target store &quot;%1&quot; is not empty (it holds %2); nothing was copied and it was not changed.</translation>
    </message>
    <message>
        <source>复制后表 %1 有 %2 行，源库有 %3 行</source>
        <translation>After copying, table %1 has %2 rows; the source store has %3 rows</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>&quot;%1&quot;</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>套接字文件夹 %1</source>
        <translation>socket folder %1</translation>
    </message>
    <message>
        <source>主机 %1</source>
        <translation>host %1</translation>
    </message>
    <message>
        <source>端口 %1</source>
        <translation>port %1</translation>
    </message>
    <message>
        <source>数据库 %1</source>
        <translation>database %1</translation>
    </message>
    <message>
        <source>无法连接团队库“%1”：内存不足。</source>
        <translation>Cannot connect to the team store &quot;%1&quot;: out of memory.</translation>
    </message>
    <message>
        <source>已停止连接团队库。</source>
        <translation>Connecting to the team store was stopped.</translation>
    </message>
    <message>
        <source>无法连接团队库（%1）：连接超时。</source>
        <translation>Cannot connect to the team store (%1): the connection timed out.</translation>
    </message>
    <message>
        <source>无法连接团队库（%1）：%2</source>
        <translation>Cannot connect to the team store (%1): %2</translation>
    </message>
    <message>
        <source>团队库（%1）的编码是 %2，不是 UTF8：这样的库里查找的“_”会匹配一个字节而不是一个字符。请使用以 UTF8 编码创建的数据库。</source>
        <translation>The encoding of the team store (%1) is %2, not UTF8: in such a store a search&apos;s &quot;_&quot; would match one byte instead of one character. Please use a database created with the UTF8 encoding.</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>团队库没有连接。</source>
        <translation>The team store is not connected.</translation>
    </message>
    <message>
        <source>参数 $%1 是含 NUL 字节的文本，只能按字节（bytea）传递。</source>
        <translation>Parameter $%1 is a text holding a NUL byte; it can only be passed as bytes (bytea).</translation>
    </message>
    <message>
        <source>无法升级团队库的结构（版本 1 → %1）：%2</source>
        <translation>Cannot upgrade the team store&apos;s schema (version 1 → %1): %2</translation>
    </message>
    <message>
        <source>无法在团队库里记录结构版本：%1</source>
        <translation>Cannot record the schema version in the team store: %1</translation>
    </message>
    <message>
        <source>无法锁定团队库以检查其结构：%1</source>
        <translation>Cannot lock the team store to check its schema: %1</translation>
    </message>
    <message>
        <source>无法读取团队库的结构：%1</source>
        <translation>Cannot read the team store&apos;s schema: %1</translation>
    </message>
    <message>
        <source>团队库的版本记录缺失或无法读取，本程序没有改动它。</source>
        <translation>The team store&apos;s version record is missing or cannot be read; this program did not change the store.</translation>
    </message>
    <message>
        <source>团队库的版本记录缺失或无法读取（%1），本程序没有改动它。</source>
        <translation>The team store&apos;s version record is missing or cannot be read (%1); this program did not change the store.</translation>
    </message>
    <message>
        <source>团队库的结构版本是 %1，本程序认识的版本是 %2：这个库由更新的 Velumark 建立，请使用更新的 Velumark 打开它。本程序没有改动这个库。</source>
        <translation>The team store&apos;s schema version is %1; this program knows version %2: the store was made by a newer Velumark, please open it with a newer Velumark. This program did not change the store.</translation>
    </message>
    <message>
        <source>团队库的结构版本是 %1，本程序认识的版本是 %2：这个版本本程序无法使用。本程序没有改动这个库。</source>
        <translation>The team store&apos;s schema version is %1; this program knows version %2: this program cannot use that version. This program did not change the store.</translation>
    </message>
    <message>
        <source>这个数据库里已有别的表（%1.%2），却没有 Velumark 的版本记录：它不是 Velumark 的库。本程序没有改动它，请使用一个空的数据库作为团队库。</source>
        <translation>This database already holds other tables (%1.%2) but no Velumark version record: it is not a Velumark store. This program did not change it; please use an empty database as the team store.</translation>
    </message>
    <message>
        <source>无法在团队库里建立表：%1</source>
        <translation>Cannot create the tables in the team store: %1</translation>
    </message>
    <message>
        <source>无法在团队库里开始事务：%1</source>
        <translation>Cannot begin a transaction in the team store: %1</translation>
    </message>
    <message>
        <source>无法在团队库里提交结构：%1</source>
        <translation>Cannot commit the schema in the team store: %1</translation>
    </message>
    <message>
        <source>团队库查找失败：%1</source>
        <translation>The team store search failed: %1</translation>
    </message>
    <message>
        <source>没有连接团队库。</source>
        <translation>Not connected to the team store.</translation>
    </message>
    <message>
        <source>与团队库（%1）的连接已断开：%2</source>
        <translation>The connection to the team store (%1) was lost: %2</translation>
    </message>
    <message>
        <source>团队库的事务已经中止。</source>
        <translation>The team store&apos;s transaction was aborted.</translation>
    </message>
    <message>
        <source>不是团队库</source>
        <translation>Not a team store</translation>
    </message>
    <message>
        <source>无法保存恢复前的备份，没有恢复：%1</source>
        <translation>Cannot save the backup taken before restoring; nothing was restored: %1</translation>
    </message>
    <message>
        <source>点击显示图片</source>
        <translation>Click to show the picture</translation>
    </message>
    <message>
        <source>同一文件</source>
        <translation>Same file</translation>
    </message>
    <message>
        <source>名称、大小和时间相同</source>
        <translation>Same name, size and time</translation>
    </message>
    <message>
        <source>大小和时间相同</source>
        <translation>Same size and time</translation>
    </message>
    <message>
        <source>文件已存在：%1</source>
        <translation>The file already exists: %1</translation>
    </message>
    <message>
        <source>数据文件没有打开</source>
        <translation>The data file is not open</translation>
    </message>
    <message>
        <source>数据文件已损坏：%1</source>
        <translation>The data file is damaged: %1</translation>
    </message>
    <message>
        <source>不能用正在使用的数据文件本身恢复</source>
        <translation>Cannot restore from the data file that is in use itself</translation>
    </message>
    <message>
        <source>备份目录为空</source>
        <translation>The backup folder is empty</translation>
    </message>
    <message>
        <source>备份目录为空，无法保存恢复前的数据</source>
        <translation>The backup folder is empty; the data before restoring cannot be saved</translation>
    </message>
    <message>
        <source>不是Velumark的数据文件，缺少数据表：%1</source>
        <translation>Not a Velumark data file; tables missing: %1</translation>
    </message>
    <message>
        <source>数据表%1缺少列：%2</source>
        <translation>table %1 lacks columns: %2</translation>
    </message>
    <message>
        <source>%1；%2</source>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>不是Velumark的数据文件，%1</source>
        <translation>Not a Velumark data file; %1</translation>
    </message>
    <message>
        <source>不是普通文件（%1）</source>
        <translation>Not a regular file (%1)</translation>
    </message>
    <message>
        <source>文件旁有一次没有完成的写入留下的日志文件 %1-journal，以只读方式打开时无法撤销这次写入：%2</source>
        <translation>Beside the file lies the journal %1-journal of a write that did not finish; opened read-only, that write cannot be undone: %2</translation>
    </message>
    <message>
        <source>这是一个文件夹，不是数据文件：%1</source>
        <translation>This is a folder, not a data file: %1</translation>
    </message>
    <message>
        <source>不是SQLite数据文件</source>
        <translation>Not an SQLite data file</translation>
    </message>
    <message>
        <source>无法使用数据文件 %1：%2</source>
        <translation>Cannot use the data file %1: %2</translation>
    </message>
    <message>
        <source>团队库（%1）是只读的：你的账户只能查看注释，不能修改。没有做任何更改。</source>
        <translation>The team store (%1) is read-only: your account can view notes but not change them. Nothing was changed.</translation>
    </message>
    <message>
        <source>这个版本的 Velumark 不支持团队库（PostgreSQL）</source>
        <translation>This version of Velumark does not support team stores (PostgreSQL)</translation>
    </message>
    <message>
        <source>命名管道</source>
        <translation>named pipe</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>device</translation>
    </message>
    <message>
        <source>套接字</source>
        <translation>socket</translation>
    </message>
    <message>
        <source>符号链接</source>
        <translation>symbolic link</translation>
    </message>
    <message>
        <source>特殊文件</source>
        <translation>special file</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>文件已存在</source>
        <translation>The file already exists</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>Cannot open</translation>
    </message>
    <message>
        <source>无法读取</source>
        <translation>Cannot read</translation>
    </message>
    <message>
        <source>无法写入</source>
        <translation>Cannot write</translation>
    </message>
    <message>
        <source>不是普通文件（%1），不会覆盖</source>
        <translation>Not a regular file (%1); it is not replaced</translation>
    </message>
    <message>
        <source>共享根的名称“%1”不能用：名称不能为空，也不能含有“/”或“\”</source>
        <translation>The shared root name &quot;%1&quot; cannot be used: a name cannot be empty or hold &quot;/&quot; or &quot;\&quot;</translation>
    </message>
    <message>
        <source>共享根“%1”映射了两次</source>
        <translation>The shared root &quot;%1&quot; is mapped twice</translation>
    </message>
    <message>
        <source>共享根“%1”的文件夹“%2”不是绝对路径</source>
        <translation>The folder &quot;%2&quot; of the shared root &quot;%1&quot; is not an absolute path</translation>
    </message>
    <message>
        <source>磁盘空间不足，没有优化：“%1”所在的磁盘可用 %2，优化需要约 %3</source>
        <translation>Not enough disk space; nothing was optimized: the disk of &quot;%1&quot; has %2 free, optimizing needs about %3</translation>
    </message>
    <message>
        <source>数据文件使用 WAL 日志模式，只能在没有其他窗口或程序打开它时转换（%1）</source>
        <translation>The data file uses the WAL journal mode: it can be converted only while no other window or program has it open (%1)</translation>
    </message>
    <message>
        <source>无法打开数据文件，没有优化：%1</source>
        <translation>Cannot open the data file; nothing was optimized: %1</translation>
    </message>
    <message>
        <source>数据文件的页已是 %1 KB，不需要优化</source>
        <translation>The data file has %1 KB pages already; nothing to optimize</translation>
    </message>
    <message>
        <source>已取消优化，数据文件没有改变</source>
        <translation>Optimizing was cancelled; the data file was not changed</translation>
    </message>
    <message>
        <source>备份失败，没有优化：%1</source>
        <translation>The backup failed; nothing was optimized: %1</translation>
    </message>
    <message>
        <source>已取消优化，数据文件没有改变（备份已保存：%1）</source>
        <translation>Optimizing was cancelled; the data file was not changed</translation>
    </message>
    <message>
        <source>转换数据页失败，数据文件没有改变：%1</source>
        <translation>Converting the pages failed; the data file was not changed: %1</translation>
    </message>
    <message>
        <source>数据页已转换，但重建文本索引失败（它会在后台重建）：%1</source>
        <translation>The pages were converted, but rebuilding the text index failed (it is rebuilt in the background): %1</translation>
    </message>
    <message>
        <source>已优化：数据页 %1 KB → %2 KB，数据文件 %3 → %4，文本索引包含 %5 个注释项</source>
        <translation>Optimized: pages %1 KB → %2 KB, data file %3 → %4, the text index holds %5 items</translation>
    </message>
    <message>
        <source>团队库（PostgreSQL）的数据页由服务器管理，优化只用于数据文件</source>
        <translation>The pages of a team store (PostgreSQL) are the server&apos;s business; optimizing is for data files only</translation>
    </message>
    <message>
        <source>恢复会拒绝这个备份，没有备份：%1</source>
        <translation>A restore would refuse this backup; nothing was backed up: %1</translation>
    </message>
    <message>
        <source>文本索引已损坏，不带它的备份也没有写成：%1</source>
        <translation>The text index is damaged, and the backup without it could not be written either: %1</translation>
    </message>
    <message>
        <source>磁盘空间不足，没有修复文本索引：“%1”所在的磁盘可用 %2，修复需要约 %3</source>
        <translation>Not enough disk space; the text index was not mended: the disk of &quot;%1&quot; has %2 free, the repair needs about %3</translation>
    </message>
    <message>
        <source>重写数据文件后完整性检查仍未通过：%1</source>
        <translation>The integrity check still fails after the store file was rewritten: %1</translation>
    </message>
    <message>
        <source>源库中的注释编号已用到 %1，接近编号的上限，没有复制</source>
        <translation>the source&apos;s note numbering has reached %1, close to its end; nothing was copied</translation>
    </message>
    <message>
        <source>源库“%1”：%2。</source>
        <translation>Source “%1”: %2.</translation>
    </message>
    <message>
        <source>数据表 %1 不是普通的数据表</source>
        <translation>table %1 is not an ordinary table</translation>
    </message>
    <message>
        <source>数据表 %1 是 WITHOUT ROWID 表</source>
        <translation>table %1 is a WITHOUT ROWID table</translation>
    </message>
    <message>
        <source>数据表 %1 是 STRICT 表</source>
        <translation>table %1 is a STRICT table</translation>
    </message>
    <message>
        <source>数据表 %1 的列 %2 是生成列</source>
        <translation>column %2 of table %1 is a generated column</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>索引</source>
        <translation>index</translation>
    </message>
    <message>
        <source>触发器</source>
        <translation>trigger</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>view</translation>
    </message>
    <message>
        <source>表</source>
        <translation>table</translation>
    </message>
    <message>
        <source>备份中有不属于 Velumark 的%1 %2，没有恢复</source>
        <translation>The backup holds the %1 %2, which is not Velumark&apos;s; nothing was restored</translation>
    </message>
    <message>
        <source>源库中有不属于 Velumark 的%1 %2，没有复制</source>
        <translation>the source holds the %1 %2, which is not Velumark&apos;s; nothing was copied</translation>
    </message>
    <message>
        <source>备份中%1，没有恢复</source>
        <translation>In the backup, %1; nothing was restored</translation>
    </message>
    <message>
        <source>源库中%1，没有复制</source>
        <translation>in the source, %1; nothing was copied</translation>
    </message>
    <message>
        <source>备份中的注释编号已用到 %1，接近编号的上限，没有恢复</source>
        <translation>The backup&apos;s note numbering has reached %1, close to its end; nothing was restored</translation>
    </message>
    <message>
        <source>数据文件中有不属于 Velumark 的内容：%1。它可能在保存时改动、删除注释或使保存失败；“velumark-cli check”列出全部，恢复一个没有它的备份可以去掉它。</source>
        <translation>The store file holds what is not Velumark&apos;s: %1. It may change or delete notes when saving, or make saves fail; “velumark-cli check” lists everything, and restoring a backup without it removes it.</translation>
    </message>
    <message>
        <source>注释编号已用到 %1，接近编号的上限，不能再添加新的注释；已有的注释仍可修改。</source>
        <translation>The note numbering has reached %1, close to its end: no new note can be added; existing notes can still be changed.</translation>
    </message>
</context>
</TS>
