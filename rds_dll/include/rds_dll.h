/*
 * RDS_DLL: the encoder library of KEM_RDS.
 *
 * The library owns the serial link to the RDS encoder and the settings file.
 * Every function is called from one thread, one call at a time.
 *
 * Texts cross as zero-terminated single-byte text in the ANSI code page of the
 * process (see platform/codepage.h). A null text argument means the empty text.
 * A returned text or list belongs to the library and stays valid until the next
 * call of the same function; the caller copies it and never frees it.
 */
#ifndef KEM_RDS_DLL_H
#define KEM_RDS_DLL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(RDS_DLL_BUILD)
#define RDS_DLL_API __declspec(dllexport)
#else
#define RDS_DLL_API __declspec(dllimport)
#endif
#else
#define RDS_DLL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The version VerVerif() returns. */
#define RDS_DLL_VERSION 177

/** What OpenPortRDS() returns. */
enum RdsPortStatus {
    RDS_PORT_NOT_OPENED = 0,  /**< no port, no answer, or an answer the library doesn't know */
    RDS_PORT_PROGRAMMING = 1, /**< the encoder is in programming mode */
    RDS_PORT_OPEN = 2         /**< the encoder runs and takes commands */
};

/** What the sending functions and the saves return. */
enum RdsResult {
    RDS_OK = 0,           /**< sent, or saved */
    RDS_ERR_NO_PORT = -1, /**< a send without an open port */
    /** the write failed or timed out; in the byte protocol also an encoder that did not answer
        the status query after a command sent whole */
    RDS_ERR_WRITE = -2,
    /** UECP with acknowledgements, or ASCII: the encoder refused the frame or command (ASCII:
        answered !, - or /) or didn't answer within 500 ms */
    RDS_ERR_NOT_ACKNOWLEDGED = -3,
    /** UECP and ASCII: RDSTime() without the clock command 52 and its two date bytes before it */
    RDS_ERR_NO_CLOCK_DATE = -4,
    /** VaroRTPlus(): a tag that does not fit its field or the text sent; ASCII RDSTime(): a
        local date outside 2000-2099 */
    RDS_ERR_BAD_VALUE = -5,
    /** The reads (since 176): the protocol the settings choose has no question for this; the
        byte protocol has none at all, and nothing is sent */
    RDS_ERR_NOT_SUPPORTED = -6,
    RDS_ERR_SAVE = -1 /**< the settings file could not be written */
};

/** A list of texts returned by AllCom(). */
typedef struct RdsTextList {
    int32_t count;            /**< number of items */
    const char* const* items; /**< `count` zero-terminated texts */
} RdsTextList;

/**
 * Version of the library, RDS_DLL_VERSION; the program accepts 172 or more.
 * 173 added RDSProtocol(), 174 RDSLastError(), 175 VaroPS() and VaroRTPlus(), 176 the reads
 * (RDSAnswers(), RDSReadConfig(), RDSReadClock(), RDSReadVersion(), RDSReadOnAirPS()), 177
 * RDSOnAirText() and the transliteration schemes of the [Text] section. A host that
 * uses a function added after 172 looks it up at run time (dlsym, GetProcAddress), so that it still
 * runs with a 172 library.
 */
RDS_DLL_API int32_t VerVerif(void);

/** 1 when the settings file exists and can be read, 0 otherwise. */
RDS_DLL_API uint8_t RDSIniFile(void);

/**
 * Opens the encoder's port (string setting 1: a serial device, or
 * tcp://HOST:PORT or udp://HOST:PORT) with the line settings of the settings
 * file, discards stale input and asks the encoder for its status, waiting at
 * most 250 ms for the answer. Under UECP without acknowledgements there is no
 * question: 2 once the port is open. Under ASCII the question is "PI", answered
 * with the encoder's PI.
 *
 * @return RDS_PORT_OPEN (2) when the encoder runs, RDS_PORT_PROGRAMMING (1)
 *         when it is in programming mode, RDS_PORT_NOT_OPENED (0) when the
 *         port won't open, the encoder doesn't answer or answers anything
 *         else. The port may be open after any result: always call
 *         ClosePortRDS().
 */
RDS_DLL_API uint8_t OpenPortRDS(void);

/** Closes the port if it is open; harmless when nothing is open. */
RDS_DLL_API void ClosePortRDS(void);

/**
 * Sends one command or data byte.
 *
 * Every write waits at most one second for the bytes to leave. After a write
 * has failed or timed out the link counts as broken and further writes fail at
 * once until ClosePortRDS(). In the byte protocol a byte is not followed by a
 * status query (the encoder would take it for a data byte): the next command
 * sent whole (VaroLine(), VaroAF(), VaroPI(), RDSTime()) asks after it.
 *
 * @param value    the byte
 * @param reserved always 0
 * Under UECP and ASCII (settings section [Encoder], see rds_dll/PROTOCOL.md)
 * the bytes are paired into commands and each becomes a UECP frame or a
 * command line.
 *
 * @return RDS_OK (0) when the byte was sent, RDS_ERR_NO_PORT (-1) without an
 *         open port, RDS_ERR_WRITE (-2) when the write failed or timed out,
 *         RDS_ERR_NOT_ACKNOWLEDGED (-3) or RDS_ERR_NO_CLOCK_DATE (-4) under
 *         UECP and ASCII.
 */
RDS_DLL_API int32_t RDSWrByte(uint8_t value, int32_t reserved);

/**
 * Converts an output text from the ANSI code page to the RDS basic character
 * set (IEC 62106, code table E.1): characters of the table map to their codes,
 * Cyrillic letters are transliterated to Latin by the scheme the settings file
 * chooses for the text (section [Text], key RadioTextScheme, see
 * rds_dll/PROTOCOL.md: the passport rules of ICAO Doc 9303 when the key is
 * absent, "Radio Maiak"; the stations' own spelling, "Radio Mayak"), control
 * characters and bytes the code page leaves undefined become spaces, anything
 * else becomes its nearest character of the table. The text is cut before the
 * first character whose whole replacement no longer fits in 64. A character
 * with no form on air (a music note, an emoji) can't cross in a single-byte
 * code page: the host leaves it out before (the window and kem-rds-ctl do, the
 * spaces around it closed up to one), so that it never goes on air as '?'.
 *
 * @return at most 64 bytes, zero-terminated; never null.
 */
RDS_DLL_API const char* StrOutRDS(const char* text);

/**
 * Sends an output text prepared by StrOutRDS(): command 55, the length (at
 * most 64; a longer text is cut) and the bytes as they stand. In the byte
 * protocol the status query follows the command, as OpenPortRDS() asks it,
 * waiting at most 250 ms for the answer beyond the time the bytes before it
 * take on a serial line at its speed: a write to a line whose encoder is gone
 * may still succeed, the answer shows that the encoder took the command.
 * @return as RDSWrByte(); in the byte protocol also RDS_ERR_WRITE (-2) when the
 *         encoder did not answer the status query after the command with
 *         "running" (no answer, or another byte), and the link then counts as
 *         broken.
 */
RDS_DLL_API int32_t VaroLine(const char* text);

/**
 * Sends the alternative frequencies: command 54, the count and three codes
 * (code = frequency in 100 kHz steps above 87.5 MHz; 224 fills an empty slot),
 * then, in the byte protocol, the status query as VaroLine() asks it.
 * @return as VaroLine(): RDS_ERR_WRITE (-2) also when the encoder did not
 *         answer the status query after the command.
 */
RDS_DLL_API int32_t VaroAF(uint8_t count, uint8_t af1, uint8_t af2, uint8_t af3);

/**
 * Sends the programme identification: command 53, high byte, low byte, then,
 * in the byte protocol, the status query as VaroLine() asks it.
 * @return as VaroLine(): RDS_ERR_WRITE (-2) also when the encoder did not
 *         answer the status query after the command.
 */
RDS_DLL_API int32_t VaroPI(uint16_t pi);

/**
 * Completes the clock command that RDSWrByte() began with 52 and the two date
 * bytes: sends the UTC hour, the minute and the local offset in half hours
 * (signed, two's complement), then, in the byte protocol, the status query as
 * VaroLine() asks it.
 * @return as VaroLine(): RDS_ERR_WRITE (-2) also when the encoder did not
 *         answer the status query after the clock command.
 */
RDS_DLL_API int32_t RDSTime(uint8_t hour, uint8_t minute, uint8_t offset);

/**
 * The serial ports present, then the links of running encoder emulators, each
 * as the name a user would type, without duplicates. Never null.
 */
RDS_DLL_API const RdsTextList* AllCom(void);

/** String setting `key`; the empty text when the file lacks it. Never null. */
RDS_DLL_API const char* ReadStIniFile(int32_t key);

/**
 * Number setting `key`; 0 when the file lacks it or its text is not a whole
 * number within 32 bits.
 */
RDS_DLL_API int32_t ReadDigIniFile(int32_t key);

/**
 * Stores string setting `key`, replacing the settings file atomically; creates
 * the file and its folder when missing.
 * @return RDS_OK (0) on success, RDS_ERR_SAVE (-1) when the file could not be
 *         written (the old file is then left as it was).
 */
RDS_DLL_API int32_t SaveStIniFile(const char* text, int32_t key);

/** Stores number setting `key`, as SaveStIniFile(). */
RDS_DLL_API int32_t SaveInIniFile(int32_t value, int32_t key);

/**
 * The encoder protocol that the settings file chooses (section [Encoder], key
 * Protocol; see rds_dll/PROTOCOL.md), as written there: "KEM" when the key is
 * absent or empty. A value the library can't use is returned as it stands;
 * OpenPortRDS() then fails. Since version 173. Never null.
 */
RDS_DLL_API const char* RDSProtocol(void);

/**
 * Why the last OpenPortRDS() did not find a running encoder, in a few English
 * words: the system's words for its error ("No such file or directory",
 * "Permission denied", "Connection refused") or the library's own ("busy: held
 * by another program", "not a serial device", "not a port of this computer"
 * (Windows: a port named by a path other than COMn or \\.\NAME, never
 * opened), "host not found", "no connection within 1000 ms", "no answer from
 * the encoder", "the encoder is in programming mode", "no port is set"). The
 * empty text before any open and after an open that returned RDS_PORT_OPEN;
 * ClosePortRDS() leaves it as it is. Since version 174. Never null.
 */
RDS_DLL_API const char* RDSLastError(void);

/**
 * Sends the programme service name, the station's name on air: a text prepared
 * by StrOutRDS(), of which the first 8 characters count (a shorter one is
 * padded with spaces). When it is the text the last StrOutRDS() call gave, the
 * name is that call's ANSI text prepared by the PS's own scheme (section
 * [Text], key PsScheme: the passport rules when absent, the stations' spelling,
 * or Latin look-alikes in capitals, "PYCCKOE" for РУССКОЕ); any other text is
 * sent as it stands. Call it before VaroLine() in the same connection. The
 * byte protocol has no command for it: nothing is sent. UECP sends it as the
 * PS (element 02), and a VaroLine() later in the same connection then leaves
 * the PS alone instead of setting it from the text's first eight characters.
 * ASCII sends PS=; the name alone is not stored to the encoder's non-volatile
 * memory (*ALL) when the connection closes, since a title re-sends the stored
 * name with each text; a connection that also sets one of the station's
 * settings (TP, TA, MS, PTY, DI, AF, PI) stores it with them. An empty text
 * sends nothing. Since version 175.
 * @return as RDSWrByte().
 */
RDS_DLL_API int32_t VaroPS(const char* text);

/**
 * Sends RadioText Plus tags for the text that the last VaroLine() of this
 * connection sent: for each of two tags its content type (0-63; 1 the item's
 * title, 4 its artist), its first character (0-based) and its length in
 * characters (1-64 for the first, 1-32 for the second; 0: no tag). The item
 * is marked as running, and as a new item whenever the tags or the text differ
 * from the last ones sent. Both lengths 0: the text carries no item; when the
 * last item sent was running, it is ended (sent as not running), otherwise
 * nothing is sent. The byte protocol has no command for it: nothing is sent.
 * UECP sends ODA data for AID 4BD7, ASCII RTP= and RTPRUN=. Since version 175.
 * @return as RDSWrByte(); RDS_ERR_BAD_VALUE (-5) when a tag does not fit its
 *         field or the text sent.
 */
RDS_DLL_API int32_t VaroRTPlus(uint8_t type1, uint8_t start1, uint8_t length1, uint8_t type2,
                               uint8_t start2, uint8_t length2);

/** The fields RDSOnAirText() prepares a text for. */
enum RdsOnAirField {
    RDS_ON_AIR_RADIOTEXT = 0, /**< the output text, as StrOutRDS() prepares it */
    RDS_ON_AIR_PS = 1         /**< the station's name, as VaroPS() sends it */
};

/**
 * What `text` (ANSI) goes on air as in `field` (RdsOnAirField; any other value
 * counts as RDS_ON_AIR_RADIOTEXT) under the scheme the settings file chooses for
 * that field, in the RDS basic character set, as StrOutRDS() gives it: for the
 * RadioText at most 64 bytes, for the PS at most 8 (not padded). Needs no port
 * and sends nothing. Since version 177.
 * @return zero-terminated; never null.
 */
RDS_DLL_API const char* RDSOnAirText(const char* text, int32_t field);

/*
 * Reading back what the encoder holds (since version 176). Only an encoder that answers
 * questions can be read: UECP with Acknowledge=1, or the ASCII command set. Each question waits
 * at most 500 ms for its answer, and a call stops asking at the first question left unanswered,
 * so that a silent encoder costs one wait a call; over ASCII the call first reads away what the
 * encoder still sends (until it is quiet for 300 ms, 1 s at most), so that a late answer is
 * never taken for a later question's. A value out of its range counts as no answer. Texts come
 * in the ANSI code page, one byte a character of the encoder's (a character the code page lacks
 * is its nearest single character, else '?'). See rds_dll/PROTOCOL.md for the questions each
 * protocol asks and how answers are read.
 */

/** The fields of RdsEncoderConfig, as bits of its `fields`. */
enum RdsConfigField {
    RDS_FIELD_PI = 0x0001,
    RDS_FIELD_PS = 0x0002, /**< the static PS */
    RDS_FIELD_TP = 0x0004,
    RDS_FIELD_TA = 0x0008,
    RDS_FIELD_MS = 0x0010,
    RDS_FIELD_PTY = 0x0020,
    RDS_FIELD_DI = 0x0040,
    RDS_FIELD_AF = 0x0080,
    RDS_FIELD_RADIOTEXT = 0x0100,
    RDS_FIELD_DYNAMIC_PS = 0x0200, /**< ASCII: the text the PS steps through (DPS1) */
    RDS_FIELD_CLOCK_TIME = 0x0400  /**< whether the encoder sends the clock-time groups */
};

/** The most AF codes a configuration read back holds: a whole method-A list. */
#define RDS_MAX_AF_CODES 25

/**
 * What the encoder holds, as RDSReadConfig() reads it. The dynamic PS's pacing (commands 58 and
 * 59) is not among it: neither UECP nor the ASCII command set carries it as seconds and
 * characters a step.
 */
typedef struct RdsEncoderConfig {
    uint32_t fields; /**< RDS_FIELD_* bits: the fields the encoder answered; others are 0 */
    uint16_t pi;
    uint8_t tp;        /**< 0 or 1 */
    uint8_t ta;        /**< 0 or 1 */
    uint8_t ms;        /**< 1 music, 0 speech */
    uint8_t pty;       /**< 0-31 */
    uint8_t di;        /**< bit 0 stereo, 1 artificial head, 2 compressed, 3 dynamic PTY */
    uint8_t clockTime; /**< 1 when the encoder sends the clock-time groups */
    uint8_t afCount;   /**< codes in `af` */
    uint8_t af[RDS_MAX_AF_CODES]; /**< AF codes, frequency in 100 kHz steps above 87.5 MHz */
    char ps[9];                   /**< 8 characters, zero-terminated, ANSI, a byte each */
    char radioText[65];           /**< at most 64 characters, zero-terminated, ANSI, a byte each */
    char dynamicPs[65];           /**< at most 64 characters, zero-terminated, ANSI, a byte each */
} RdsEncoderConfig;

/** Whether RdsEncoderClock holds UTC or the local time. */
enum RdsClockZone {
    RDS_CLOCK_UTC = 0,  /**< UECP: the encoder keeps UTC and the offset beside it */
    RDS_CLOCK_LOCAL = 1 /**< ASCII: the encoder keeps the local date and time */
};

/** The encoder's clock, as RDSReadClock() reads it. */
typedef struct RdsEncoderClock {
    int16_t year; /**< four digits */
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    int8_t offsetHalfHours; /**< local time minus UTC, in half hours */
    uint8_t zone;           /**< RdsClockZone: what the date and time above are */
} RdsEncoderClock;

/**
 * 1 when the protocol the settings choose answers questions (UECP with Acknowledge=1, or
 * ASCII), 0 otherwise (the byte protocol, UECP without acknowledgements, or settings that
 * can't be used). Needs no port. Since version 176.
 */
RDS_DLL_API uint8_t RDSAnswers(void);

/**
 * Reads the encoder's configuration into `config` over the open port. Since version 176. A field
 * the encoder refuses, or answers with a value out of its range (a PTY above 31, an AF code that
 * is no frequency), is left out.
 * @return RDS_OK (0) when the encoder answered at least one field (`fields` says which),
 *         RDS_ERR_NO_PORT (-1) without an open port, RDS_ERR_WRITE (-2) when a write failed,
 *         RDS_ERR_NOT_ACKNOWLEDGED (-3) when the encoder answered nothing,
 *         RDS_ERR_BAD_VALUE (-5) for a null `config`, RDS_ERR_NOT_SUPPORTED (-6) when the
 *         protocol answers no question (nothing is sent).
 */
RDS_DLL_API int32_t RDSReadConfig(RdsEncoderConfig* config);

/**
 * Reads the encoder's clock into `clock` over the open port. Since version 176.
 * @return as RDSReadConfig(); RDS_ERR_NOT_ACKNOWLEDGED also when the encoder's clock was never
 *         set (UECP) or an answer can't be read or is out of range (a month 13, an hour 24).
 */
RDS_DLL_API int32_t RDSReadClock(RdsEncoderClock* clock);

/**
 * The encoder's firmware version, as it names it (ANSI); the empty text when it can't be read.
 * `result`, when not null, receives the result as for RDSReadConfig(): UECP has no question for
 * it (RDS_ERR_NOT_SUPPORTED). Since version 176. Never null.
 */
RDS_DLL_API const char* RDSReadVersion(int32_t* result);

/**
 * The 8 characters the encoder sends as its PS now (ANSI): the window of a dynamic PS as it
 * stands; under UECP, where this library steps no PS, the static PS (element 02). The empty text
 * when it can't be read. `result` as for RDSReadConfig(). Since version 176. Never null.
 */
RDS_DLL_API const char* RDSReadOnAirPS(int32_t* result);

#ifdef __cplusplus
}
#endif

#endif
