; The demo game for trying the map browser where DOSBox is installed: a DOS program that, like
; the real game, is started as "ZORVEL map [noenemies]" and runs in DOSBox. It shows the map it
; was given, whether it was asked to play without enemies and the map's first lines, waits for
; a key and returns. Build: nasm -f bin -o ZORVEL.COM zorvel.asm
        cpu     8086
        org     100h

shownLines      equ     14
shownColumns    equ     72
bufferSize      equ     2048

start:
        mov     ax, 0003h               ; 80 x 25 colour text, the screen cleared
        int     10h

        ; The tail's first word is the map's name, the second the mode.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        mov     di, mapName
        call    nextWord
        mov     di, modeWord
        call    nextWord

        mov     si, title
        call    print
        mov     si, mapName
        call    print
        mov     si, modeLabel
        call    print
        mov     si, withEnemies
        call    isNoEnemies
        jne     .mode
        mov     si, withoutEnemies
.mode:
        call    print

        ; The map's first lines, or why not.
        mov     ax, 3D00h
        mov     dx, mapName
        int     21h
        jc      .unreadable
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, bufferSize
        mov     dx, buffer
        int     21h
        jnc     .read
        xor     ax, ax
.read:
        mov     [bufferLength], ax
        mov     ah, 3Eh
        int     21h
        mov     si, firstLines
        call    print
        call    showLines
        jmp     .wait
.unreadable:
        mov     si, cannotRead
        call    print
.wait:
        mov     si, pressKey
        call    print
        mov     ah, 0
        int     16h
        mov     si, lineEnd
        call    print
        mov     ax, 4C00h
        int     21h

; Copies the next blank-separated word of the tail (SI, CX bytes left) to DI, zero-ended.
nextWord:
.skip:
        jcxz    .end
        mov     al, [si]
        cmp     al, ' '
        je      .blank
        cmp     al, 9
        jne     .copy
.blank:
        inc     si
        dec     cx
        jmp     .skip
.copy:
        jcxz    .end
        mov     al, [si]
        cmp     al, ' '
        je      .end
        cmp     al, 9
        je      .end
        cmp     al, 13
        je      .end
        mov     [di], al
        inc     si
        inc     di
        dec     cx
        jmp     .copy
.end:
        mov     byte [di], 0
        ret

; ZF set when the mode word is "noenemies", in any letter case.
isNoEnemies:
        push    si
        mov     si, modeWord
        mov     di, noEnemies
.next:
        mov     al, [si]
        cmp     al, 'A'
        jb      .compare
        cmp     al, 'Z'
        ja      .compare
        add     al, 'a' - 'A'
.compare:
        cmp     al, [di]
        jne     .done
        inc     si
        inc     di
        test    al, al
        jnz     .next
.done:
        pop     si
        ret

; Shows the buffer's first lines, indented, each cut to its first columns; control characters
; other than the line ends show as dots.
showLines:
        mov     si, buffer
        mov     cx, [bufferLength]
        mov     bx, shownLines
.line:
        jcxz    .done
        test    bx, bx
        jz      .done
        push    si
        mov     si, indent
        call    print
        pop     si
        xor     dx, dx                  ; columns shown on this line
.char:
        jcxz    .endLine
        lodsb
        dec     cx
        cmp     al, 10
        je      .endLine
        cmp     al, 13
        je      .char
        cmp     dx, shownColumns
        jae     .char
        cmp     al, 9
        jne     .control
        mov     al, ' '
.control:
        cmp     al, ' '
        jae     .put
        mov     al, '.'
.put:
        call    putChar
        inc     dx
        jmp     .char
.endLine:
        push    si
        mov     si, lineEnd
        call    print
        pop     si
        dec     bx
        jmp     .line
.done:
        ret

; Writes the zero-ended text at SI.
print:
        lodsb
        test    al, al
        jz      .done
        call    putChar
        jmp     print
.done:
        ret

; Writes AL.
putChar:
        push    dx
        mov     dl, al
        mov     ah, 02h
        int     21h
        pop     dx
        ret

title           db      '  ZORVEL (demo game, DOS)', 13, 10, 13, 10, '  Map:  ', 0
modeLabel       db      13, 10, '  Mode: ', 0
withEnemies     db      'with enemies', 13, 10, 13, 10, 0
withoutEnemies  db      'without enemies (noenemies)', 13, 10, 13, 10, 0
noEnemies       db      'noenemies', 0
firstLines      db      '  First lines of the map:', 13, 10, 13, 10, 0
cannotRead      db      '  (the map cannot be read)', 13, 10, 0
pressKey        db      13, 10, '  Press any key to return to the browser...', 0
indent          db      '    ', 0
lineEnd         db      13, 10, 0
bufferLength    dw      0
mapName         times 128 db 0
modeWord        times 128 db 0
buffer          times bufferSize db 0
