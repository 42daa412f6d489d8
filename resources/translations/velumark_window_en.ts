<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Velumark 版本 XXX</source>
        <translation>Velumark version XXX</translation>
    </message>
    <message>
        <source>Velumark 开发组 出品</source>
        <translation>Made by the Velumark team</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>访问主页</source>
        <translation>Home page</translation>
    </message>
    <message>
        <source>获取新版本</source>
        <translation>Get new version</translation>
    </message>
    <message>
        <source>反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>本软件免费提供，使用风险由用户自行承担。请定期备份注释，以免数据丢失。</source>
        <translation>This program is free; you use it at your own risk. Back up the notes regularly so that none are lost.</translation>
    </message>
    <message>
        <source>本软件免费提供，使用风险由用户自行承担。所有注释都保存在团队库 %1 中。</source>
        <translation>This program is free; you use it at your own risk. All notes are kept in the team store %1.</translation>
    </message>
    <message>
        <source>本软件免费提供，使用风险由用户自行承担。所有注释都保存在数据文件 %1 中，请定期备份该文件，以免数据丢失。</source>
        <translation>This program is free; you use it at your own risk. All notes are kept in the data file %1: back it up regularly so that no notes are lost.</translation>
    </message>
    <message>
        <source>快捷键：Ctrl+S 保存注释项（添加或修改）；Delete 删除注释项列表中选中的注释项；Ctrl+F 转到查询；Ctrl+V 类型为图片时粘贴剪贴板中的图片；F5 从数据库重新载入；Ctrl+Q 退出。</source>
        <translation>Keys: Ctrl+S saves the item (add or modify); Delete deletes the item selected in the item list; Ctrl+F goes to Search; Ctrl+V pastes the picture on the clipboard when the type is Picture; F5 reloads from the database; Ctrl+Q exits.</translation>
    </message>
    <message>
        <source>更新说明：</source>
        <translation>Release notes:</translation>
    </message>
    <message>
        <source>UpdateInfo.txt丢失，重新安装解决该问题</source>
        <translation>UpdateInfo.txt is missing; reinstall the program to fix this</translation>
    </message>
    <message>
        <source>Velumark 版本 %1</source>
        <translation>Velumark version %1</translation>
    </message>
</context>
<context>
    <name>CConfigPage</name>
    <message>
        <source>Velumark设置</source>
        <translation>Velumark Settings</translation>
    </message>
    <message>
        <source>定制注释名称下拉列表</source>
        <translation>Note names offered in the list</translation>
    </message>
    <message>
        <source>注释名称</source>
        <translation>Note name</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>个性化的注释下拉列表能够方便您的注释操作</source>
        <translation>Your own list of note names makes adding notes easier</translation>
    </message>
    <message>
        <source>备份与恢复</source>
        <translation>Backup and restore</translation>
    </message>
    <message>
        <source>备份路径</source>
        <translation>Backup folder</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>选择备份路径</source>
        <translation>Choose the backup folder</translation>
    </message>
    <message>
        <source>导入旧版本数据</source>
        <translation>Import data of an old version</translation>
    </message>
    <message>
        <source>备份</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>找回移动的文件</source>
        <translation>Find moved files</translation>
    </message>
    <message>
        <source>在选定的文件夹中查找已移动、改名或复制到别处的已注释文件(夹)，让注释跟随它们</source>
        <translation>Looks in a chosen folder for noted files and folders that were moved, renamed or copied elsewhere, so that their notes follow them</translation>
    </message>
    <message>
        <source>备份中...</source>
        <translation>Backing up...</translation>
    </message>
    <message>
        <source>在文件属性中显示注释</source>
        <translation>Show notes in the file attributes</translation>
    </message>
    <message>
        <source>保存注释时把文本注释项写入文件(夹)的属性 user.xdg.comment，文件管理器和桌面搜索可以看到；别的程序写入的内容不会被覆盖</source>
        <translation>Saving a note also writes its text items into the attribute user.xdg.comment of the file or folder, where file managers and desktop search see them; what other programs wrote there is never overwritten</translation>
    </message>
    <message>
        <source>界面语言(&amp;L)：</source>
        <translation>&amp;Language:</translation>
    </message>
    <message>
        <source>在下次启动 Velumark 时生效</source>
        <translation>Takes effect the next time Velumark starts</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>As the system</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>软件无法由shell启动或右键菜单中shell丢失，点击
（VISTA/WIN7下需要管理员权限，如果安全软件阻止请通过）</source>
        <translation>If the program cannot be started from the file manager or its menu entry is missing, click
(on VISTA/WIN7 this needs administrator rights; allow it if security software asks)</translation>
    </message>
    <message>
        <source>修复软件</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>将用备份替换团队库（%1）中全体成员的注释，此操作不能撤销。要继续吗？</source>
        <translation>The backup will replace the notes of every member in the team store (%1). This cannot be undone. Continue?</translation>
    </message>
    <message>
        <source>添加失败：%1</source>
        <translation>Could not add: %1</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>删除失败：%1</source>
        <translation>Could not delete: %1</translation>
    </message>
    <message>
        <source>模板“%1”已在其他窗口中被删除。</source>
        <translation>The name &quot;%1&quot; was deleted in another window.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请选择保存备份数据的目录</source>
        <translation>Choose the folder for backups</translation>
    </message>
    <message>
        <source>界面语言将在下次启动 Velumark 时改变。</source>
        <translation>The language changes the next time Velumark starts.</translation>
    </message>
    <message>
        <source>备份成功</source>
        <translation>Backup done</translation>
    </message>
    <message>
        <source>备份失败</source>
        <translation>Backup failed</translation>
    </message>
    <message>
        <source>请选择需要恢复的备份数据</source>
        <translation>Choose the backup to restore</translation>
    </message>
    <message>
        <source>备份文件(*.bk) (*.bk)</source>
        <translation>Backup files(*.bk) (*.bk)</translation>
    </message>
    <message>
        <source>所有文件(*.*) (*)</source>
        <translation>All files(*.*) (*)</translation>
    </message>
    <message>
        <source>恢复团队库</source>
        <translation>Restore team store</translation>
    </message>
    <message>
        <source>恢复中...</source>
        <translation>Restoring...</translation>
    </message>
    <message>
        <source>恢复成功</source>
        <translation>Restore done</translation>
    </message>
    <message>
        <source>恢复失败</source>
        <translation>Restore failed</translation>
    </message>
    <message>
        <source>恭喜，修复成功</source>
        <translation>Repaired</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>无法创建注册表项，修复失败</source>
        <translation>The registry key could not be created; the repair failed</translation>
    </message>
    <message>
        <source>注册表写入数据失败。如果是VISTA系统，需要管理员权限</source>
        <translation>Could not write to the registry. On VISTA this needs administrator rights</translation>
    </message>
    <message>
        <source>无法写入文件“%1”，修复失败。请检查该文件所在的文件夹是否允许写入。</source>
        <translation>Could not write the file &quot;%1&quot;; the repair failed. Check that its folder may be written to.</translation>
    </message>
    <message>
        <source>请选择要在其中查找移动的文件的文件夹</source>
        <translation>Choose the folder to look for moved files in</translation>
    </message>
    <message>
        <source>正在查找移动的文件…</source>
        <translation>Looking for moved files…</translation>
    </message>
    <message>
        <source>正在查找移动的文件…
已查看 %1 个文件(夹)</source>
        <translation>Looking for moved files…
%1 files and folders looked at</translation>
    </message>
    <message>
        <source>没有找到移动的文件。
查看了 %1 个文件(夹)；记录中有 %2 个路径已不存在。</source>
        <translation>No moved files found.
%1 files and folders looked at; %2 recorded paths no longer exist.</translation>
    </message>
    <message>
        <source>其中 %1 个在记录时没有保存文件信息，无法查找。</source>
        <translation>%1 of them were recorded without file details and cannot be looked for.</translation>
    </message>
    <message>
        <source>已更新 %1 个路径。</source>
        <translation>%1 paths updated.</translation>
    </message>
    <message>
        <source>以下没有更新：</source>
        <translation>Not updated:</translation>
    </message>
    <message>
        <source>原路径已不在记录中</source>
        <translation>the old path is no longer recorded</translation>
    </message>
    <message>
        <source>原路径又存在了</source>
        <translation>the old path exists again</translation>
    </message>
    <message>
        <source>找到的路径已有注释</source>
        <translation>the found path has notes already</translation>
    </message>
    <message>
        <source>找到的路径已不存在</source>
        <translation>the found path no longer exists</translation>
    </message>
    <message>
        <source>%1 → %2：%3</source>
        <translation>%1 → %2: %3</translation>
    </message>
    <message>
        <source>优化…</source>
        <translation>&amp;Optimize…</translation>
    </message>
    <message>
        <source>把数据文件转换为新数据文件的页大小，使内容搜索更快（先备份）</source>
        <translation>Converts the data file to the page size of new data files, for faster content searches (after a backup)</translation>
    </message>
    <message>
        <source>优化将把数据文件转换为 %1 KB 的数据页，使内容搜索更快：先备份到“%2”，再重写整个数据文件并重建文本索引，数据较多时需要几分钟。
这期间其他窗口的保存须等待，超过 %3 秒即失败。
要继续吗？</source>
        <translation>Optimizing converts the data file to %1 KB pages for faster content searches: it first backs up to &quot;%2&quot;, then rewrites the whole data file and rebuilds the text index, which takes a few minutes for much data.
Meanwhile other windows&apos; saves wait, and fail after %3 seconds.
Continue?</translation>
    </message>
    <message>
        <source>正在检查磁盘空间…</source>
        <translation>Checking the free disk space…</translation>
    </message>
    <message>
        <source>优化数据文件</source>
        <translation>Optimize the data file</translation>
    </message>
    <message>
        <source>正在备份…</source>
        <translation>Backing up…</translation>
    </message>
    <message>
        <source>正在转换数据页…</source>
        <translation>Converting the pages…</translation>
    </message>
    <message>
        <source>正在重建文本索引：%1/%2</source>
        <translation>Rebuilding the text index: %1/%2</translation>
    </message>
    <message>
        <source>优化前的备份：%1</source>
        <translation>Backup made before optimizing: %1</translation>
    </message>
</context>
<context>
    <name>CCopyMsgBox</name>
    <message>
        <source>同名提示</source>
        <translation>Same name</translation>
    </message>
    <message>
        <source>记录中存在和当前文件(夹)同名的文件(夹)：</source>
        <translation>Recorded files or folders with the same name as the current one:</translation>
    </message>
    <message>
        <source>请选择操作</source>
        <translation>Choose what to do</translation>
    </message>
    <message>
        <source>复制注释</source>
        <translation>Copy notes</translation>
    </message>
    <message>
        <source>复制注释并移除其他记录</source>
        <translation>Copy notes and remove the other records</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>在其他窗口中，同名记录已被移除，或当前文件(夹)已有了自己的注释，因此没有复制注释。页面将重新载入。</source>
        <translation>In another window the record of the same name was removed, or the current file or folder got notes of its own, so no notes were copied. The page will reload.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>CCopyNoteDlg</name>
    <message>
        <source>复制注释</source>
        <translation>Copy notes</translation>
    </message>
    <message>
        <source>复制注释到这些文件(夹)以便共享</source>
        <translation>Copy the notes to these files or folders to share them</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add file</translation>
    </message>
    <message>
        <source>添加文件夹</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>小提示：除非这些文件(夹)注释都被移除，否则注释会保留哦</source>
        <translation>Tip: the notes are kept until every one of these files and folders has been removed from them</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请选择需要复制当前注释的文件</source>
        <translation>Choose the file to copy the current notes to</translation>
    </message>
    <message>
        <source>所有文件(*.*) (*)</source>
        <translation>All files(*.*) (*)</translation>
    </message>
    <message>
        <source>请选择需要复制当前注释的文件夹</source>
        <translation>Choose the folder to copy the current notes to</translation>
    </message>
    <message>
        <source>复制错误</source>
        <translation>Copy error</translation>
    </message>
    <message>
        <source>这些注释已在其他窗口中被移除，没有复制。页面将重新载入。</source>
        <translation>These notes were removed in another window and nothing was copied. The page will reload.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>以下文件(夹)没有复制注释：</source>
        <translation>The notes were not copied to:</translation>
    </message>
    <message>
        <source>%1：已在这些注释中</source>
        <translation>%1: already has these notes</translation>
    </message>
    <message>
        <source>%1：已有自己的注释</source>
        <translation>%1: has notes of its own</translation>
    </message>
    <message>
        <source>已有自己注释的文件(夹)，要在移除它自己的注释后才能加入。</source>
        <translation>A file or folder with notes of its own can join only after its own notes are removed.</translation>
    </message>
</context>
<context>
    <name>CLogPage</name>
    <message>
        <source>文件(夹)</source>
        <translation>Files and folders</translation>
    </message>
    <message>
        <source>导出日志</source>
        <translation>Export log</translation>
    </message>
    <message>
        <source>清空日志</source>
        <translation>Clear log</translation>
    </message>
    <message>
        <source>复制注释</source>
        <translation>Copy notes</translation>
    </message>
    <message>
        <source>移除注释</source>
        <translation>Remove notes</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>保存导出的日志</source>
        <translation>Save the exported log</translation>
    </message>
    <message>
        <source>日志导出失败</source>
        <translation>The log could not be exported</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定要清除操作日志吗</source>
        <translation>Clear the log?</translation>
    </message>
    <message>
        <source>这些注释已在其他窗口中被移除，没有可清除的日志。页面将重新载入。</source>
        <translation>These notes were removed in another window; there is no log to clear. The page will reload.</translation>
    </message>
    <message>
        <source>确定要移除选中文件(夹)吗？
一旦移除，该文件(夹)将不再拥有这些注释</source>
        <translation>Remove the ticked files and folders?
Once removed, they no longer have these notes</translation>
    </message>
    <message>
        <source>选中的文件(夹)中，有些已在其他窗口中被移除。页面将重新载入。</source>
        <translation>Some of the ticked files and folders were removed in another window. The page will reload.</translation>
    </message>
    <message>
        <source>（已不存在）%1</source>
        <translation>(missing) %1</translation>
    </message>
</context>
<context>
    <name>CNotePage</name>
    <message>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>添加(&amp;A)</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>删除(&amp;R)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>类型：</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>内容：</source>
        <translation>Content:</translation>
    </message>
    <message>
        <source>导入图片(&amp;S)</source>
        <translation>&amp;Import picture</translation>
    </message>
    <message>
        <source>完整查看(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>导出图片(&amp;E)</source>
        <translation>&amp;Export picture</translation>
    </message>
    <message>
        <source>属性：</source>
        <translation>Items:</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Content</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>是或否</source>
        <translation>Yes or no</translation>
    </message>
    <message>
        <source>点击查看图片</source>
        <translation>Click to view the picture</translation>
    </message>
    <message>
        <source>所有支持的图片格式 (*.bmp *.jpg *.jpeg *.gif *.png)</source>
        <translation>All supported pictures (*.bmp *.jpg *.jpeg *.gif *.png)</translation>
    </message>
    <message>
        <source>BMP文件(*.bmp) (*.bmp)</source>
        <translation>BMP files(*.bmp) (*.bmp)</translation>
    </message>
    <message>
        <source>JPG文件(*.jpeg,*.jpg) (*.jpg *.jpeg)</source>
        <translation>JPG files(*.jpeg,*.jpg) (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>GIF文件(*.gif) (*.gif)</source>
        <translation>GIF files(*.gif) (*.gif)</translation>
    </message>
    <message>
        <source>PNG文件(*.png) (*.png)</source>
        <translation>PNG files(*.png) (*.png)</translation>
    </message>
    <message>
        <source>最后修改：%1@%2 %3</source>
        <translation>Last modified: %1@%2 %3</translation>
    </message>
    <message>
        <source>共享根“%1”没有挂载（%2），无法检查此路径</source>
        <translation>The shared root &quot;%1&quot; is not mounted (%2); this path cannot be checked</translation>
    </message>
    <message>
        <source>%1 挂载的是共享根“%2”，不是“%3”，无法检查此路径</source>
        <translation>%1 holds the shared root &quot;%2&quot;, not &quot;%3&quot;; this path cannot be checked</translation>
    </message>
    <message>
        <source>挂载该共享后，此路径的注释照常可用；也可在 config.ini 的 [shared roots] 中改正它在这台计算机上的文件夹。</source>
        <translation>Once the share is mounted, the notes of this path work as usual; or correct its folder on this computer in [shared roots] of config.ini.</translation>
    </message>
    <message>
        <source>该文件(夹)已不存在</source>
        <translation>This file or folder no longer exists</translation>
    </message>
    <message>
        <source>它可能已被移动或改名。可在 关于 → 配置 中用“找回移动的文件”查找它现在的位置。</source>
        <translation>It may have been moved or renamed. &quot;Find moved files&quot; in About → Settings looks for where it is now.</translation>
    </message>
    <message>
        <source>团队库是只读的</source>
        <translation>The team store is read-only</translation>
    </message>
    <message>
        <source>注释已保存，未写入文件属性</source>
        <translation>Note saved, not written to the file attributes</translation>
    </message>
    <message>
        <source>这个文件(夹)所在的文件系统不支持文件属性（如 FAT、部分网络共享），或文件不能修改：注释保存在 Velumark 中，没有写入 user.xdg.comment。</source>
        <translation>The file system of this file or folder has no file attributes (FAT, some network shares), or the file cannot be changed: the note is saved in Velumark, not written to user.xdg.comment.</translation>
    </message>
    <message>
        <source>修改(&amp;M)</source>
        <translation>&amp;Modify</translation>
    </message>
    <message>
        <source>点击显示图片</source>
        <translation type="vanished">Click to show the picture</translation>
    </message>
    <message>
        <source>当前注释项有尚未保存的修改，要放弃这些修改吗？</source>
        <translation>The current item has unsaved changes. Discard them?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>注释项“%1”已在其他窗口中被删除或移走，没有保存。页面将重新载入。</source>
        <translation>The item &quot;%1&quot; was deleted or moved in another window and was not saved. The page will reload.</translation>
    </message>
    <message>
        <source>没有可以注释的文件(夹)对象</source>
        <translation>There is no file or folder to note</translation>
    </message>
    <message>
        <source>%1在%2 修改了此注释项，要覆盖吗？</source>
        <translation>%1 modified this item at %2. Overwrite it?</translation>
    </message>
    <message>
        <source>添加文件注释失败，请重试</source>
        <translation>Could not add the note; try again</translation>
    </message>
    <message>
        <source>导入文件错误: step</source>
        <translation>Error importing the file: step</translation>
    </message>
    <message>
        <source>注释项“%1”已在其他窗口中被删除。页面将重新载入。</source>
        <translation>The item &quot;%1&quot; was deleted in another window. The page will reload.</translation>
    </message>
    <message>
        <source>打开指定的文件失败</source>
        <translation>The file could not be opened</translation>
    </message>
    <message>
        <source>提供的图片大小不能超过 1 MB</source>
        <translation>A picture may not be larger than 1 MB</translation>
    </message>
    <message>
        <source>剪贴板中没有图片</source>
        <translation>There is no picture on the clipboard</translation>
    </message>
    <message>
        <source>请选择大小不超过1MB的图片</source>
        <translation>Choose a picture of at most 1 MB</translation>
    </message>
    <message>
        <source>没有可供导出到文件的数据</source>
        <translation>There is nothing to export to a file</translation>
    </message>
    <message>
        <source>导出文件</source>
        <translation>Export file</translation>
    </message>
    <message>
        <source>任意文件类型 (*.*)</source>
        <translation>Any file (*.*)</translation>
    </message>
    <message>
        <source>文件%1导出成功</source>
        <translation>File %1 exported</translation>
    </message>
</context>
<context>
    <name>CRelinkDlg</name>
    <message>
        <source>找回移动的文件</source>
        <translation>Find moved files</translation>
    </message>
    <message>
        <source>找到的文件</source>
        <translation>Found files</translation>
    </message>
    <message>
        <source>原路径</source>
        <translation>Old path</translation>
    </message>
    <message>
        <source>找到的路径</source>
        <translation>Found path</translation>
    </message>
    <message>
        <source>匹配方式</source>
        <translation>Match</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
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
        <source>找到 %1 处匹配。勾选的行在点击“更新”后改用找到的路径，注释和日志随之更新。“大小和时间相同”的行可能是别的文件，默认不勾选，请确认后再勾选。</source>
        <translation>%1 matches found. Ticked rows take the found path when you click &quot;Update&quot;; their notes and log follow. Rows with &quot;Same size and time&quot; may be other files: they are not ticked; check them before you tick them.</translation>
    </message>
    <message>
        <source>另有 %1 个不存在的路径在记录时没有保存文件信息，无法查找。</source>
        <translation>%1 more missing paths were recorded without file details and cannot be looked for.</translation>
    </message>
</context>
<context>
    <name>CSearchPage</name>
    <message>
        <source>包含注释内容</source>
        <translation>Note content contains</translation>
    </message>
    <message>
        <source>查询规则</source>
        <translation>Search rules</translation>
    </message>
    <message>
        <source>包含注释名称</source>
        <translation>Note name contains</translation>
    </message>
    <message>
        <source>文件(夹)路径名称</source>
        <translation>File or folder path</translation>
    </message>
    <message>
        <source>加入注释时间</source>
        <translation>Time noted</translation>
    </message>
    <message>
        <source>含有图片</source>
        <translation>Has pictures</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>年</source>
        <translation>Year</translation>
    </message>
    <message>
        <source>月</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>日</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>时</source>
        <translation>Hour</translation>
    </message>
    <message>
        <source>查看注释</source>
        <translation>View notes</translation>
    </message>
    <message>
        <source>查询结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>参数错误</source>
        <translation>Wrong value</translation>
    </message>
    <message>
        <source>查询错误</source>
        <translation>Search error</translation>
    </message>
    <message>
        <source>正在查询…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>查询已停止，列出 %1 条结果</source>
        <translation>Search stopped; %1 results listed</translation>
    </message>
    <message>
        <source>查询的文字太长，请缩短后再查询。</source>
        <translation>The search text is too long; shorten it and search again.</translation>
    </message>
    <message>
        <source>共找到 %1 条结果</source>
        <translation>%1 results found</translation>
    </message>
    <message>
        <source>这台计算机没有映射共享根“%1”，无法打开：%2
可在 config.ini 的 [shared roots] 中写上它在这台计算机上的文件夹。</source>
        <translation>This computer does not map the shared root &quot;%1&quot; and cannot open: %2
Write its folder on this computer in [shared roots] of config.ini.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>CSearchResults</name>
    <message>
        <source>文件(夹)路径名</source>
        <translation>File or folder path</translation>
    </message>
    <message>
        <source>加入注释时间</source>
        <translation>Time noted</translation>
    </message>
</context>
<context>
    <name>CVelumarkApp</name>
    <message>
        <source>用法：velumark [PATH]

打开 Velumark 窗口，查看和编辑文件或文件夹 PATH 的注释。
全部参数以空格连成一个路径，按原样的字节使用；相对路径以当前文件夹补成绝对路径，
与 velumark-cli 相同。以 - 开头的路径写在 -- 之后。

选项：
  -h, --help   显示帮助并退出
  --version    显示版本并退出

文件所在：环境变量 VELUMARK_HOME 指定的文件夹；否则是程序所在的文件夹，如果其中有
velumark.db（便携版）。这两种情况下 velumark.db、config.ini、log.txt 都在这个文件夹中。
否则（安装的程序）按每个用户的 XDG 文件夹：velumark.db 和 backup/ 在 $XDG_DATA_HOME/velumark
（未设置时为 ~/.local/share/velumark），config.ini 在 $XDG_CONFIG_HOME/velumark
（~/.config/velumark），log.txt 在 $XDG_STATE_HOME/velumark（~/.local/state/velumark）。

在终端和脚本中查看、添加、搜索注释：velumark-cli --help
</source>
        <translation>Usage: velumark [PATH]

Opens the Velumark window to view and edit the notes of the file or folder PATH.
All arguments, joined by blanks, make one path, used as its exact bytes; a relative path
is made absolute from the current folder, as velumark-cli does. A path that begins with -
goes after --.

Options:
  -h, --help   show this help and exit
  --version    show the version and exit

Where the files are: the folder named by the environment variable VELUMARK_HOME; else the
program&apos;s own folder if it holds velumark.db (a portable copy). In both cases velumark.db,
config.ini and log.txt are all in that folder. Otherwise (an installed program) they are in the
user&apos;s XDG folders: velumark.db and backup/ in $XDG_DATA_HOME/velumark (~/.local/share/velumark
when it is not set), config.ini in $XDG_CONFIG_HOME/velumark (~/.config/velumark), log.txt in
$XDG_STATE_HOME/velumark (~/.local/state/velumark).

To view, add and search notes in a terminal or a script: velumark-cli --help
</translation>
    </message>
</context>
<context>
    <name>CVelumarkDlg</name>
    <message>
        <source>Velumark</source>
        <translation>Velumark</translation>
    </message>
    <message>
        <source>同名笔记软件正在开发中，尽情关注</source>
        <translation>A notes program of the same name is on its way: stay tuned</translation>
    </message>
    <message>
        <source>打开(&amp;O)</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>正在连接团队库：%1 …</source>
        <translation>Connecting to the team store: %1 …</translation>
    </message>
    <message>
        <source>注释</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>管理</source>
        <translation>Manage</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>config.ini 的 [shared roots] 中有设置无法使用，已略过：</source>
        <translation>Some settings in [shared roots] of config.ini cannot be used and were skipped:</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
</context>
</TS>
