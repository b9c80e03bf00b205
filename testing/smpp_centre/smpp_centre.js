// smpp_centre.js: a message centre for the tests, on the npm package "smpp" in server mode, listening
// on 127.0.0.1 only, at a port of the system's choosing.
//
// Usage: node smpp_centre.js '<JSON script>'
// The script (every key optional):
//   bind_status          command_status of every bind answer (0)
//   submit_status        command_status of every submit_sm_resp (0)
//   message_ids          message_id of the n-th submit_sm_resp ("msg<n>" after the list)
//   enquire_before_resp  send an enquire_link before each bind and submit answer
//   coalesce             ... and write it in the same segment as the answer
//   answer_enquire       answer the peer's enquire_link (true)
//   silent_submit        never answer submit_sm
//   raw_for_submit       answer each submit_sm with these bytes (hex) instead
//   deliver              after a bind_receiver, push these deliver_sm: {source_addr, text, esm_class,
//                        data_coding, destination_addr}
//   deliver_together     write all of them in one segment
//   raw_after_bind       after a bind_receiver, write these hex strings, each in one segment
//   enquire_after_bind   after a bind_receiver, send an enquire_link
// It prints one JSON line per event on standard output: {"event":"listening","port":N}, "connect",
// {"event":"pdu","pdu":{...decoded fields...}} for every PDU it reads (short_message as its bytes in
// "short_message_hex", as the centre's own decoder took them), "close", "error".
'use strict';
const smpp = require('smpp');
const defs = require('smpp/lib/defs');
const PDU = require('smpp/lib/pdu').PDU;

const script = JSON.parse(process.argv[2] || '{}');

// Keep the bytes of every short_message the decoder sees, before its character conversion.
const decodeMessage = defs.filters.message.decode;
defs.filters.message.decode = function(value, skipUdh) {
    this.short_message_hex = Buffer.isBuffer(value) ? value.toString('hex') : '';
    return decodeMessage.call(this, value, skipUdh);
};

function out(record) {
    process.stdout.write(JSON.stringify(record) + '\n');
}

function describe(pdu) {
    const fields = {};
    for (const key of Object.keys(pdu)) {
        let value = pdu[key];
        if (Buffer.isBuffer(value)) {
            value = value.toString('hex');
        } else if (value && typeof value === 'object' && 'message' in value) {
            value = String(value.message);
        }
        fields[key] = value;
    }
    return fields;
}

let enquireSequence = 0x7000;
let submitCount = 0;

function answer(session, buffers) {
    if (script.enquire_before_resp) {
        const enquire = new PDU('enquire_link', {sequence_number: ++enquireSequence}).toBuffer();
        if (script.coalesce) {
            session.socket.write(Buffer.concat([enquire].concat(buffers)));
            return;
        }
        session.socket.write(enquire);
    }
    for (const buffer of buffers) {
        session.socket.write(buffer);
    }
}

function pushDeliveries(session) {
    const pdus = (script.deliver || []).map((d, i) => new PDU('deliver_sm', {
        sequence_number: 0x100 + i,
        source_addr: d.source_addr || '',
        destination_addr: d.destination_addr || '1234',
        esm_class: d.esm_class || 0,
        data_coding: d.data_coding || 0,
        short_message: Buffer.from(d.text || '', 'latin1'),
    }).toBuffer());
    if (script.deliver_together && pdus.length) {
        session.socket.write(Buffer.concat(pdus));
    } else {
        pdus.forEach((pdu) => session.socket.write(pdu));
    }
    for (const hex of script.raw_after_bind || []) {
        session.socket.write(Buffer.from(hex, 'hex'));
    }
    if (script.enquire_after_bind) {
        session.socket.write(new PDU('enquire_link', {sequence_number: ++enquireSequence}).toBuffer());
    }
}

function handle(session, pdu) {
    switch (pdu.command) {
    case 'bind_transmitter':
    case 'bind_receiver':
    case 'bind_transceiver': {
        const status = script.bind_status || 0;
        answer(session, [pdu.response({command_status: status, system_id: 'centre'}).toBuffer()]);
        if (status === 0 && pdu.command === 'bind_receiver') {
            pushDeliveries(session);
        }
        break;
    }
    case 'submit_sm': {
        const ids = script.message_ids || [];
        const id = submitCount < ids.length ? ids[submitCount] : 'msg' + (submitCount + 1);
        ++submitCount;
        if (script.silent_submit) {
            break;
        }
        if (script.raw_for_submit) {
            session.socket.write(Buffer.from(script.raw_for_submit, 'hex'));
            break;
        }
        const status = script.submit_status || 0;
        answer(session, [pdu.response({command_status: status, message_id: status === 0 ? id : ''}).toBuffer()]);
        break;
    }
    case 'enquire_link':
        if (script.answer_enquire !== false) {
            session.socket.write(pdu.response().toBuffer());
        }
        break;
    case 'unbind':
        session.socket.write(pdu.response().toBuffer());
        session.close();
        break;
    default:
        break;
    }
}

const server = smpp.createServer((session) => {
    out({event: 'connect'});
    session.on('pdu', (pdu) => {
        out({event: 'pdu', pdu: describe(pdu)});
        handle(session, pdu);
    });
    session.on('close', () => out({event: 'close'}));
    session.on('error', (error) => out({event: 'error', message: String(error && error.message)}));
});
server.listen(0, '127.0.0.1', () => out({event: 'listening', port: server.address().port}));
// A centre left behind by a test that died goes by itself.
setTimeout(() => process.exit(0), script.lifetime_ms || 120000).unref();
