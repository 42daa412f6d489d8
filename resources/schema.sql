-- The delivered note store: five tables, their lookup indexes and a few item-name templates, and the
-- identities of recorded paths on disk (path_identity), which only finding moved files reads, and
-- the note sets each commit changed (velumark_changes), which open windows read to follow other
-- processes' changes, and the hash of the text Velumark last wrote into each recorded path's file
-- attribute (velumark_xattr); older stores get those tables from the upgrade.
-- idx_item_info_type_id finds the note sets holding a picture without reading item rows;
-- idx_file_info_rows hands a search its whole file_info rows by note id, in an order that
-- needs no sorting to drop duplicates.
-- Column order matters: rows are inserted without a column list and read back by position.
-- 16 KB pages, set before the first table: a content search reads its candidates in fewer, larger
-- pages than with SQLite's default 4 KB, and a save writes about as much. `velumark-cli optimize`
-- gives an older store the same.
PRAGMA page_size = 16384;
CREATE TABLE file_info (
  id INTEGER,
  pathname TEXT,
  description TEXT,
  dir REAL DEFAULT 0
);
CREATE TABLE file_note (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state INTEGER,
  description TEXT
);
CREATE TABLE item_info (
  id INTEGER,
  name TEXT,
  type TEXT,
  value,
  description TEXT,
  src TEXT
);
CREATE TABLE file_log (
  id INTEGER,
  log TEXT,
  description TEXT
);
CREATE TABLE item_template (
  item_name TEXT,
  state INTEGER
);
CREATE TABLE path_identity (
  pathname TEXT PRIMARY KEY,
  device INTEGER,
  inode INTEGER,
  size INTEGER,
  mtime_ns INTEGER,
  folder INTEGER
);
CREATE TABLE velumark_changes (serial INTEGER NOT NULL, note_id INTEGER NOT NULL);
CREATE TABLE velumark_xattr (pathname TEXT PRIMARY KEY, hash TEXT NOT NULL);
CREATE INDEX idx_file_info_pathname ON file_info(pathname);
CREATE INDEX idx_file_info_id ON file_info(id);
CREATE INDEX idx_item_info_id_name ON item_info(id, name);
CREATE INDEX idx_file_log_id ON file_log(id);
CREATE INDEX idx_item_info_type_id ON item_info(type, id);
CREATE INDEX idx_file_info_rows ON file_info(id, pathname, description, dir);
CREATE INDEX idx_velumark_changes_serial ON velumark_changes(serial);
INSERT INTO item_template VALUES ('备注', 0);
INSERT INTO item_template VALUES ('作者', 0);
INSERT INTO item_template VALUES ('来源', 0);
INSERT INTO item_template VALUES ('版本', 0);
INSERT INTO item_template VALUES ('说明', 0);
