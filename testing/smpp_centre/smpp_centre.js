// smpp_centre.js: a message centre for the tests, on the npm package "smpp" in server mode, listening
// on 127.0.0.1 only, at a port of the system's choosing.
//
// Usage: node smpp_centre.js '<JSON script>'
// The script (every key optional):
//   bind_status          command_status of every bind answer (0)
//   submit_status        command_status of every submit_sm_resp (0)
//   message_ids          message_id of the n-th submit_sm_resp ("msg<n>" after the list)
//   enquire_before_resp  send an enquire_link before each bind and submit answer
//   enquire_count        ... that many of them (1)
//   coalesce             ... and write it in the same segment as the answer
//   answer_enquire       answer the peer's enquire_link (true)
//   silent_submit        never answer submit_sm
//   raw_for_submit       answer each submit_sm with these bytes (hex) instead
//   deliver              after a bind_receiver, push these deliver_sm: {source_addr, text, esm_class,
//                        data_coding, destination_addr}
//   deliver_together     write all of them in one segment
//   raw_after_bind       after a bind_receiver, write these hex strings, each in one segment
//   enquire_after_bind   after a bind_receiver, send an enquire_link
//   quiet                print only "control", "listening" and "ack" (for a benchmark, which reads no PDUs)
//   lifetime_ms          the centre exits after this many milliseconds (120000)
// While it runs, a second listener on 127.0.0.1 ({"event":"control","port":N}) takes one JSON command
// a line and acknowledges each on standard output as {"event":"ack","n":<its n>}:
//   {"n":1,"next":"refuse"|"silent"|"split"|"hangup"|"surplus"|"late","delay":ms}  for the next submit_sm
//   {"n":2,"refuse_number":"+49..."}  every submit_sm to that number is refused (ESME_RINVDSTADR)
//   {"n":3,"restart":true}            every session is closed; new ones are taken at once
//   {"n":4}                           only the acknowledgement (everything printed before it is out)
//   {"n":6,"bind_status":88}          command_status of every bind answer from now on
//   {"n":5,"offer":[{source_addr,text}]}  deliver_sm for these, in one segment, to the receiver
//                                     bound last; one answered with an error is offered again to the
//                                     next receiver that binds (never on the session that refused it)
// Each submit_sm the centre accepts is printed as {"event":"accepted","number":...}.
// It prints one JSON line per event on standard output: {"event":"listening","port":N}, "connect",
// {"event":"pdu","pdu":{...decoded fields...}} for every PDU it reads (short_message as its bytes in
// "short_message_hex", as the centre's own decoder took them), "close", "error".
'use strict';
const net = require('net');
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
    if (script.quiet && !['control', 'listening', 'ack'].includes(record.event)) {
        return;
    }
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
let nextSubmit = null;
const refusedNumbers = new Set();
const sessions = new Set();
// The session bound as a receiver last, the deliveries offered on demand still awaiting their answer
// (by sequence number) and those to offer again at the next bind_receiver.
let receiverSession = null;
let offerSequence = 0x1000;
const offered = new Map();
const retry = [];

function offerNow(session, deliveries) {
    const pdus = deliveries.map((d) => {
        const sequence = ++offerSequence;
        offered.set(sequence, d);
        return new PDU('deliver_sm', {
            sequence_number: sequence,
            source_addr: d.source_addr || '',
            destination_addr: '1234',
            short_message: Buffer.from(d.text || '', 'latin1'),
        }).toBuffer();
    });
    if (pdus.length) {
        session.socket.write(Buffer.concat(pdus));
    }
}

function answered(session, pdu) {
    const delivery = offered.get(pdu.sequence_number);
    if (delivery === undefined) {
        return;
    }
    offered.delete(pdu.sequence_number);
    if (pdu.command_status === 0) {
        return;
    }
    if (receiverSession && receiverSession !== session && !receiverSession.socket.destroyed) {
        offerNow(receiverSession, [delivery]);
    } else {
        retry.push(delivery);
    }
}

function answer(session, buffers) {
    if (script.enquire_before_resp) {
        const enquires = [];
        for (let i = 0; i < (script.enquire_count || 1); ++i) {
            enquires.push(new PDU('enquire_link', {sequence_number: ++enquireSequence}).toBuffer());
        }
        if (script.coalesce) {
            session.socket.write(Buffer.concat(enquires.concat(buffers)));
            return;
        }
        enquires.forEach((enquire) => session.socket.write(enquire));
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
            receiverSession = session;
            pushDeliveries(session);
            offerNow(session, retry.splice(0));
        }
        break;
    }
    case 'submit_sm': {
        const ids = script.message_ids || [];
        const id = submitCount < ids.length ? ids[submitCount] : 'msg' + (submitCount + 1);
        ++submitCount;
        const next = nextSubmit;
        nextSubmit = null;
        if (script.silent_submit || (next && next.next === 'silent')) {
            break;
        }
        if (next && next.next === 'hangup') {
            session.socket.destroy();
            break;
        }
        if (script.raw_for_submit) {
            session.socket.write(Buffer.from(script.raw_for_submit, 'hex'));
            break;
        }
        let status = script.submit_status || 0;
        if ((next && next.next === 'refuse') || refusedNumbers.has(pdu.destination_addr)) {
            status = 0x45;  // ESME_RSUBMITFAIL
        }
        if (refusedNumbers.has(pdu.destination_addr)) {
            status = 0x0B;  // ESME_RINVDSTADR
        }
        if (status === 0) {
            out({event: 'accepted', number: pdu.destination_addr});
        }
        const resp = pdu.response({command_status: status, message_id: status === 0 ? id : ''}).toBuffer();
        if (next && next.next === 'split') {
            session.socket.write(resp.subarray(0, 7));
            setTimeout(() => session.socket.write(resp.subarray(7)), 50);
        } else if (next && next.next === 'late') {
            setTimeout(() => session.socket.writable && session.socket.write(resp), next.delay || 1000);
        } else if (next && next.next === 'surplus') {
            const extra = [1, 2, 3].map((i) => new PDU('submit_sm_resp', {
                sequence_number: pdu.sequence_number + i, command_status: 0, message_id: 'surplus'}).toBuffer());
            session.socket.write(Buffer.concat([resp].concat(extra)), () => out({event: 'surplus_sent'}));
        } else {
            answer(session, [resp]);
        }
        break;
    }
    case 'enquire_link':
        if (script.answer_enquire !== false) {
            session.socket.write(pdu.response().toBuffer());
        }
        break;
    case 'deliver_sm_resp':
        answered(session, pdu);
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
    sessions.add(session);
    session.on('close', () => {
        sessions.delete(session);
        if (receiverSession === session) {
            receiverSession = null;
        }
    });
    session.on('pdu', (pdu) => {
        out({event: 'pdu', pdu: describe(pdu)});
        handle(session, pdu);
    });
    session.on('close', () => out({event: 'close'}));
    session.on('error', (error) => out({event: 'error', message: String(error && error.message)}));
});
const control = net.createServer((socket) => {
    let pending = '';
    socket.on('data', (data) => {
        pending += data.toString('latin1');
        let end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const command = JSON.parse(pending.slice(0, end));
            pending = pending.slice(end + 1);
            if (command.next) {
                nextSubmit = command;
            }
            if ('bind_status' in command) {
                script.bind_status = command.bind_status;
            }
            if (command.refuse_number) {
                refusedNumbers.add(command.refuse_number);
            }
            if (command.offer) {
                if (receiverSession) {
                    offerNow(receiverSession, command.offer);
                } else {
                    out({event: 'error', message: 'offer without a bound receiver'});
                }
            }
            if (command.restart) {
                for (const session of sessions) {
                    session.socket.destroy();
                }
            }
            out({event: 'ack', n: command.n});
        }
    });
    socket.on('error', () => {});
});
// The control listener first, so both ports are known once "listening" is out.
control.listen(0, '127.0.0.1', () => {
    out({event: 'control', port: control.address().port});
    server.listen(0, '127.0.0.1', () => out({event: 'listening', port: server.address().port}));
});
// A centre left behind by a test that died goes by itself.
setTimeout(() => process.exit(0), script.lifetime_ms || 120000).unref();
