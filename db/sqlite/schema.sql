-- Tables of the data source "Vantrell" on SQLite.
--
-- Names are written unquoted, as every statement of the system writes them: SQLite matches them
-- without regard to case, PostgreSQL folds them to lower case, so one statement text runs on both.
-- Every statement of this script ends with ";" at the end of a line; setup runs them one by one.
-- IF NOT EXISTS everywhere: running the script on an existing database adds what is missing and
-- never drops or empties anything.
--
-- Date-time columns are TIMESTAMP so the ODBC driver hands them out as timestamps; values are bound
-- as timestamps, which the driver stores as "YYYY-MM-DD HH:MM:SS.000" (local time); values in that
-- one form compare correctly as text, so other writers of these columns must use it too.
-- Booleans are INTEGER 0/1 on both engines, so the same literal works everywhere.
-- Widths are given where the system itself cuts or checks a value; outside values (numbers, texts,
-- addresses) are TEXT, so a long one is stored rather than failing the insert.

CREATE TABLE IF NOT EXISTS SubscriberMaster (
    MobileNumber TEXT NOT NULL,
    SMSEnabled INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS SubscriberMasterByNumber ON SubscriberMaster (MobileNumber);

CREATE TABLE IF NOT EXISTS SubscriberServices (
    MobileNumber TEXT NOT NULL,
    Service TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS SubscriberServicesByNumber ON SubscriberServices (MobileNumber);

CREATE TABLE IF NOT EXISTS ServiceList (
    Service TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS CategoryMaster (
    CategoryName TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS Administrators (
    UserId VARCHAR(64) NOT NULL,
    Passwd VARCHAR(128) NOT NULL,
    IsAdmin INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS MulticastUsers (
    UserId INTEGER NOT NULL,
    UserName TEXT NOT NULL,
    Password VARCHAR(128) NOT NULL,
    MailLimit INTEGER NOT NULL DEFAULT 0,
    SMSCount INTEGER NOT NULL DEFAULT 0,
    UnlimitedSMSCount INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS MapPOPServer (
    ShortName VARCHAR(15) NOT NULL,
    ServerAddr VARCHAR(255) NOT NULL
);
-- The short name is the key. A database that already holds a short name twice keeps working
-- without it until they are told apart (setup says so).
CREATE UNIQUE INDEX IF NOT EXISTS MapPOPServerByShortName ON MapPOPServer (ShortName);

CREATE TABLE IF NOT EXISTS Blocked (
    Content VARCHAR(255) NOT NULL,
    Category INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS BlockedByContent ON Blocked (Content, Category);

CREATE TABLE IF NOT EXISTS Frequency (
    Content VARCHAR(255) NOT NULL,
    ArrivalTime TIMESTAMP NOT NULL,
    ServiceCode INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS FrequencyByContent ON Frequency (Content, ServiceCode, ArrivalTime);

-- RequestId is unique: a colliding id fails the insert and the logger tries another one.
CREATE TABLE IF NOT EXISTS RequestLog (
    RequestType INTEGER NOT NULL,
    RequestId VARCHAR(32) NOT NULL UNIQUE,
    RequestTime TIMESTAMP NOT NULL,
    Source TEXT,
    MessageLength INTEGER
);

CREATE TABLE IF NOT EXISTS RequestMobile (
    RequestType INTEGER NOT NULL,
    RequestId VARCHAR(32) NOT NULL,
    RequestTime TIMESTAMP NOT NULL,
    DestMobile TEXT NOT NULL,
    Status INTEGER NOT NULL,
    MessageCount INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS RequestMobileByRequest ON RequestMobile (RequestType, RequestId, DestMobile);

CREATE TABLE IF NOT EXISTS tblSMSSent (
    MobileNumber TEXT NOT NULL,
    Message VARCHAR(250),
    MessageRef TEXT,
    SentTime TIMESTAMP NOT NULL,
    Delivered INTEGER NOT NULL DEFAULT 0,
    DeliveredTime TIMESTAMP
);
CREATE INDEX IF NOT EXISTS tblSMSSentByDelivered ON tblSMSSent (Delivered);

CREATE TABLE IF NOT EXISTS RecentSMS (
    MobileNumber TEXT,
    Message TEXT,
    SentTime TIMESTAMP NOT NULL
);

-- Default queue table of the database channel, read and sent by another application.
CREATE TABLE IF NOT EXISTS tblSMSQueue (
    MobileNo TEXT NOT NULL,
    Message TEXT,
    SMSMessageType INTEGER NOT NULL DEFAULT 0,
    RecordIndexNo INTEGER NOT NULL,
    inserttime TIMESTAMP,
    priority INTEGER,
    Status INTEGER NOT NULL DEFAULT 0
);

-- Default request table of the database receiver, filled by another application (Read 0 = unread).
-- RecordId gives each row an identity, so one row can be marked read on its own.
CREATE TABLE IF NOT EXISTS tblReqSMS (
    MobileNumber TEXT NOT NULL,
    Message TEXT,
    SentTime TIMESTAMP NOT NULL,
    Read INTEGER NOT NULL DEFAULT 0,
    RecordId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE INDEX IF NOT EXISTS tblReqSMSByRead ON tblReqSMS (Read);
